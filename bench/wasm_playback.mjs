// Playback in Node through the JavaScript module (the WebAssembly build) against the
// native kettlewick process, on the same demo:
//
//   node bench/wasm_playback.mjs DEMO [RUNS]      (default 5 runs each)
//
// Prints the time to import the module (it instantiates its WebAssembly), the first
// play() and the median of the next ones, the median wall time of `kettlewick DEMO` as a
// whole process, and the ratio of the medians. Set KW_JS_DIR and KW_NATIVE_BUILD for
// other builds than build/wasm/js and build/default.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const source = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const jsDir = process.env.KW_JS_DIR || join(source, "build/wasm/js");
const nativeBuild = process.env.KW_NATIVE_BUILD || join(source, "build/default");
const [demo, runsText = "5"] = process.argv.slice(2);
if (!demo) {
  console.error("usage: node bench/wasm_playback.mjs DEMO [RUNS]");
  process.exit(2);
}
const runs = Math.max(1, Number(runsText));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

let started = performance.now();
const { play } = await import(pathToFileURL(join(jsDir, "kettlewick.mjs")).href);
const importMs = performance.now() - started;
const bytes = readFileSync(demo);

const wasmTimes = [];
let players = 0;
for (let i = 0; i <= runs; ++i) {
  started = performance.now();
  players = play(bytes).players.length;
  wasmTimes.push(performance.now() - started);
}
const nativeTimes = [];
for (let i = 0; i < runs; ++i) {
  started = performance.now();
  execFileSync(join(nativeBuild, "kettlewick"), [demo], { stdio: ["ignore", "ignore", "inherit"] });
  nativeTimes.push(performance.now() - started);
}
const wasm = median(wasmTimes.slice(1));
const native = median(nativeTimes);
console.log(`demo: ${demo} (${bytes.length} bytes, ${players} players)`);
console.log(`import of the module: ${ms(importMs)}`);
console.log(`play() in Node: first ${ms(wasmTimes[0])}, median of ${runs} more ${ms(wasm)}`);
console.log(`kettlewick process: median of ${runs} ${ms(native)}`);
console.log(`ratio play() / kettlewick: ${(wasm / native).toFixed(2)}`);
