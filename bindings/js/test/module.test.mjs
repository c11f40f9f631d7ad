// The JavaScript module against kettlewick-stats: every call on generated demos of every
// modification, hostile names and a damaged demo gives what the native program writes,
// byte for byte.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { test } from "node:test";

import { demoSet, jsDir, nativeStats, workFolder } from "./support.mjs";

const kettlewick = await import(pathToFileURL(join(jsDir, "kettlewick.mjs")).href);
const folder = workFolder("module");
const set = demoSet(folder);
const bytes = (name) => readFileSync(join(folder, name));

test("play() is one document of `kettlewick-stats json`, with and without events", () => {
  for (const name of [...set.played, set.damaged]) {
    for (const events of [false, true]) {
      const native = nativeStats(folder, ["json", ...(events ? ["--events"] : []), name]).toString();
      const options = { name, events };
      assert.equal(kettlewick.playJson(bytes(name), options) + "\n", native, `${name}, events ${events}`);
      const document = JSON.parse(native);
      if (document.outcome === "played") {
        assert.deepEqual(kettlewick.play(bytes(name), options), document);
      } else {
        assert.throws(() => kettlewick.play(bytes(name), options), (error) => {
          assert.ok(error instanceof Error);
          assert.equal(error.message, document.error);
          assert.deepEqual(error.document, document);
          return true;
        });
      }
    }
  }
});

test("summary(), summaryCsv() and html() are what kettlewick-stats writes for the same demos", () => {
  const names = [...set.played, set.damaged];
  const demos = names.map((name) => ({ name, bytes: bytes(name) }));
  assert.deepEqual(kettlewick.summary(demos), JSON.parse(nativeStats(folder, ["summary", "--json", "--no-progress", ...names])));
  assert.equal(kettlewick.summaryCsv(demos), nativeStats(folder, ["summary", "--csv", "--no-progress", ...names]).toString());
  assert.equal(kettlewick.summaryCsv(demos, { weapons: true }),
               nativeStats(folder, ["summary", "--csv", "--weapons", "--no-progress", ...names]).toString());
  // The page in the order given, the hostile names escaped as the native writers escape them.
  const order = [set.damaged, ...set.played.slice().reverse()];
  const page = join(folder, "native.html");
  nativeStats(folder, ["html", "--no-progress", ...order, "-o", page]);
  assert.equal(kettlewick.html(order.map((name) => ({ name, bytes: bytes(name) }))), readFileSync(page, "utf8"));
  assert.equal(kettlewick.html([{ name: "one.dem", bytes: bytes(set.played[0]) }]).includes("<title>Match report: one.dem</title>"), true);
});

test("every kind of bytes is read alike; empty bytes and noise play as natively; no bytes is a TypeError", () => {
  const name = set.played[0];
  const expected = kettlewick.playJson(bytes(name));
  const buffer = bytes(name);
  const copy = new Uint8Array(buffer);
  assert.equal(kettlewick.playJson(copy.buffer), expected);
  assert.equal(kettlewick.playJson(new DataView(copy.buffer)), expected);
  // A view into the middle of a larger buffer.
  const larger = new Uint8Array(copy.length + 16);
  larger.set(copy, 7);
  assert.equal(kettlewick.playJson(larger.subarray(7, 7 + copy.length)), expected);

  assert.throws(() => kettlewick.play("etpro.dem"), TypeError);
  assert.throws(() => kettlewick.summary("etpro.dem"), TypeError);
  assert.deepEqual(kettlewick.play(new Uint8Array(0), { name: "/dev/null" }),
                   JSON.parse(nativeStats(folder, ["json", "/dev/null"])));
  // Noise plays as kettlewick-stats plays it.
  const noise = new Uint8Array(4096).map((_, i) => (i * 7919 + (i >> 5)) & 255);
  writeFileSync(join(folder, "noise.dem"), noise);
  assert.equal(kettlewick.playJson(noise, { name: "noise.dem" }) + "\n", nativeStats(folder, ["json", "noise.dem"]).toString());
  // The module still plays after every failure.
  assert.equal(kettlewick.playJson(bytes(name)), expected);
});

test("npm pack makes a tarball of the module, its declarations and package.json", () => {
  const [packed] = JSON.parse(execFileSync("npm", ["pack", "--dry-run", "--json"], { cwd: jsDir, stdio: ["ignore", "pipe", "ignore"] }));
  assert.deepEqual(packed.files.map((file) => file.path).sort(),
                   ["README.md", "kettlewick.d.ts", "kettlewick.mjs", "package.json"]);
  const manifest = JSON.parse(readFileSync(join(jsDir, "package.json"), "utf8"));
  assert.equal(manifest.exports["."].types, "./kettlewick.d.ts");
  const declarations = readFileSync(join(jsDir, "kettlewick.d.ts"), "utf8");
  for (const call of ["play", "playJson", "summary", "summaryCsv", "html"])
    assert.match(declarations, new RegExp(`export declare function ${call}\\(`));
});

// RFC 4180 cells of a line of the native CSV.
function cells(line) {
  const out = [""];
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted && c === '"' && line[i + 1] === '"') { out[out.length - 1] += '"'; ++i; }
    else if (c === '"') quoted = !quoted;
    else if (c === "," && !quoted) out.push("");
    else out[out.length - 1] += c;
  }
  return out;
}

test("play() with track holds the rows of `kettlewick-stats track`, the same floats, up to a damaged demo's error", () => {
  for (const name of [set.played[0], set.played[4], set.damaged]) {
    const lines = nativeStats(folder, ["track", name]).toString().split("\r\n").slice(1, -1);
    let track;
    try {
      track = kettlewick.play(bytes(name), { name, track: true }).track;
    } catch (error) {
      assert.equal(name, set.damaged);
      track = error.track;
    }
    assert.ok(lines.length > 100, name);
    assert.equal(track.x.length, lines.length, name);
    assert.ok(track.x instanceof Float32Array && track.slot instanceof Uint8Array);
    const named = new Map();
    let entry = 0;
    let snapshot = 0;
    lines.forEach((line, i) => {
      while (snapshot + 1 < track.snapshotFirstSample.length && track.snapshotFirstSample[snapshot + 1] <= i) ++snapshot;
      for (; entry < track.names.length && track.names[entry].snapshot <= snapshot; ++entry)
        named.set(track.names[entry].slot, track.names[entry].name);
      const c = cells(line);
      const ints = [track.snapshotTimes[snapshot], track.client[i], track.slot[i], null, track.team[i]];
      ints.forEach((value, k) => { if (value !== null) assert.equal(Number(c[k]), value, `${name} row ${i} column ${k}`); });
      assert.equal(c[3].replace(/^'/, ""), named.get(track.slot[i]));
      ["x", "y", "z", "yaw", "pitch"].forEach((key, k) => assert.equal(Math.fround(Number(c[5 + k])), track[key][i], `${name} row ${i} ${key}`));
      assert.equal(Number(c[10]), track.dead[i]);
      assert.equal(Number(c[11]), track.weapon[i]);
    });
  }
  // Without the option, no track; the document is unchanged.
  assert.equal(kettlewick.play(bytes(set.played[0])).track, undefined);
});
