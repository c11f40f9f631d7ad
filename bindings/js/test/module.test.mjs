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
