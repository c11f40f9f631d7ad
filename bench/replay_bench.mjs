// The replay of the offline page in Debian's chromium, headless, at 1280 px: the page's
// size, the time until the replay is shown, a seek to 200 moments across the match and a
// frame drawn while it plays (20 players), on the 30-minute match where every player
// moves in every snapshot. Figures, not a test.
//
//   node bench/replay_bench.mjs [BUILD_DIR]     (default build/default)
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const source = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const build = resolve(process.argv[2] || join(source, "build/default"));
const { chromium } = createRequire(join(source, "web/package.json"))("playwright-core");
const folder = mkdtempSync(join(tmpdir(), "kw-replay-bench-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));

const demo = join(folder, "big.dem");
execFileSync(join(build, "tools/kwgen"), ["--seconds", "1800", "--players", "20", "--everyone-plays", "-o", demo]);
const page = join(folder, "big.html");
const started = process.hrtime.bigint();
execFileSync(join(build, "kettlewick-stats"), ["html", "--no-progress", demo, "-o", page]);
const writeMs = Number(process.hrtime.bigint() - started) / 1e6;

const browser = await chromium.launch({
  executablePath: process.env.KW_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const tab = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const opened = Date.now();
await tab.goto(pathToFileURL(page).href);
await tab.waitForFunction(() => window.kettlewickReplay && window.kettlewickReplay.ready);
await tab.evaluate(() => window.kettlewickReplay.ready);
const shownMs = Date.now() - opened;
const figures = await tab.evaluate(() => {
  const viewer = window.kettlewickReplay.viewers[0];
  const duration = viewer.duration();
  const seeks = [];
  for (let i = 0; i < 200; ++i) {
    const at = ((i * 7919) % 200) / 200 * duration;
    const t0 = performance.now();
    viewer.seek(at);
    seeks.push(performance.now() - t0);
  }
  // Frames as playback draws them: the clock moves 1/60 s a frame.
  let now = 0;
  window.kettlewickReplay.setClock(() => now);
  viewer.seek(duration / 3);
  viewer.play();
  const frames = [];
  for (let i = 0; i < 600; ++i) {
    now += 1000 / 60;
    viewer.tick();
    frames.push(viewer.lastDrawMs);
  }
  const sorted = (list) => list.slice().sort((a, b) => a - b);
  const at = (list, q) => sorted(list)[Math.min(list.length - 1, Math.floor(q * list.length))];
  return { players: viewer.replay.players.length, samples: viewer.replay.players.reduce((n, p) => n + p.snap.length, 0),
           seekMedian: at(seeks, 0.5), seekMax: at(seeks, 1), frameMedian: at(frames, 0.5), frameP95: at(frames, 0.95),
           markers: viewer.state().markers.length };
});
await browser.close();
console.log(`demo ${(statSync(demo).size / 1e6).toFixed(1)} MB; page ${(statSync(page).size / 1048576).toFixed(2)} MiB, written in ${writeMs.toFixed(0)} ms`);
console.log(`replay: ${figures.players} players, ${figures.samples} samples; shown ${shownMs} ms after the page was asked for`);
console.log(`seek: median ${figures.seekMedian.toFixed(2)} ms, slowest ${figures.seekMax.toFixed(2)} ms (200 moments)`);
console.log(`frame: median ${figures.frameMedian.toFixed(2)} ms, p95 ${figures.frameP95.toFixed(2)} ms (600 frames, ${figures.markers} markers)`);
