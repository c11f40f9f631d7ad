// The replay of the offline page of `kettlewick-stats html`, in Debian's headless chromium
// driven by playwright-core (web/package-lock.json), served from 127.0.0.1: at 1280 and 390
// pixels it loads, plays, pauses, steps, seeks to kills, follows a player, keeps the moment
// in the address, and draws every marker where the page's track puts it; the page's track
// is the native track thinned to ten snapshots a second in whole units and 1/256 turns; a
// match on two floors gets both; a damaged demo replays up to its error and says so; no
// console error, no request outside the origin. With KW_SCREENSHOTS=DIR, screenshots of the
// replay go there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { chromiumLaunchOptions } from "../../bindings/js/test/support.mjs";
import { addressIsKept, checkReplay, replaysReady } from "./replay_checks.mjs";

const source = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const build = process.env.KW_NATIVE_BUILD || join(source, "build/default");
const stats = join(build, "kettlewick-stats");
const kwgen = join(build, "tools/kwgen");
const { chromium } = createRequire(join(source, "web/package.json"))("playwright-core");

const folder = mkdtempSync(join(tmpdir(), "kw-replay-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));

function generate(name, args) {
  execFileSync(kwgen, [...args, "-o", join(folder, name)]);
  return join(folder, name);
}

const floors = generate("floors.dem", ["--layout", "floors", "--seed", "3", "--seconds", "120", "--players", "10",
                                       "--name", "^1Red^7Fox", "--name", "<script>alert(1)</script>"]);
const arena = generate("arena.dem", ["--seed", "4", "--seconds", "90", "--players", "8"]);
// Cut in the middle of a block two thirds in: it stops with the engine's error.
const damaged = (() => {
  const bytes = readFileSync(arena);
  for (let at = 0; at + 8 <= bytes.length;) {
    const size = bytes.readInt32LE(at + 4);
    if (at > bytes.length * 2 / 3) {
      const path = join(folder, "damaged.dem");
      execFileSync("sh", ["-c", `head -c ${at + 8 + Math.floor(size / 2)} "${arena}" > "${path}"`]);
      return path;
    }
    at += 8 + size;
  }
  throw new Error("no block two thirds in");
})();
const pagePath = join(folder, "page.html");
try {
  execFileSync(stats, ["html", "--no-progress", floors, arena, damaged, "-o", pagePath], { stdio: "ignore" });
} catch (error) {
  assert.equal(error.status, 1);  // the damaged demo
}

let server, origin, browser;

before(async () => {
  server = createServer((request, response) => {
    if (new URL(request.url, "http://x").pathname !== "/page.html") { response.writeHead(404).end(); return; }
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(readFileSync(pagePath));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch(chromiumLaunchOptions);
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(width, hash = "") {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push(`console: ${message.text()}`); });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("dialog", (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  context.on("request", (request) => {
    if (new URL(request.url()).origin !== origin) problems.push(`request outside the origin: ${request.url()}`);
  });
  await page.goto(`${origin}/page.html${hash}`);
  return { context, page, problems };
}

// The native track of a demo, as `track` prints it: per snapshot its time and samples.
function nativeTrack(demo) {
  let text;
  try {
    text = execFileSync(stats, ["track", demo], { stdio: ["ignore", "pipe", "ignore"], maxBuffer: 1 << 30 }).toString();
  } catch (error) {
    text = error.stdout.toString();
  }
  const snapshots = [];
  for (const line of text.split("\r\n").slice(1, -1)) {
    const c = line.split(",");
    // The floats exactly as the engine has them: the shortest decimal reads back as the float.
    const float = (k) => Math.fround(Number(c[c.length - k]));
    const row = { time: Number(c[0]), slot: Number(c[2]), team: Number(c[c.length - 8]),
                  x: float(7), y: float(6), z: float(5), yaw: float(4), pitch: float(3),
                  dead: Number(c[c.length - 2]), weapon: Number(c[c.length - 1]) };
    // A new snapshot starts where the time changes or a slot comes again.
    const last = snapshots[snapshots.length - 1];
    if (!last || last.time !== row.time || last.rows.some((r) => r.slot === row.slot)) snapshots.push({ time: row.time, rows: [] });
    snapshots[snapshots.length - 1].rows.push(row);
  }
  return snapshots;
}

const whole = (units) => Math.round(units) + 0;  // never -0
const turns = (degrees) => ((Math.floor((((degrees / 360) % 1) * 256) + 0.5) % 256) + 256) % 256;

test("the page's track is the native track, thinned to ten snapshots a second, in whole units and 1/256 turns", async () => {
  const { context, page, problems } = await openPage(1280);
  assert.equal(await replaysReady(page), 3);
  for (const [index, demo] of [[0, floors], [2, damaged]]) {
    const replay = await page.evaluate((index) => {
      const r = window.kettlewickReplay.viewers[index].replay;
      return { times: Array.from(r.times), players: r.players.map((p) => ({ slot: p.slot, snap: Array.from(p.snap),
        x: Array.from(p.x), y: Array.from(p.y), z: Array.from(p.z), yaw: Array.from(p.yaw), pitch: Array.from(p.pitch),
        dead: Array.from(p.dead), team: Array.from(p.sampleTeam), weapon: Array.from(p.weapon) })) };
    }, index);
    const native = nativeTrack(demo);
    const kept = [];
    for (const snapshot of native) {
      const since = kept.length ? snapshot.time - kept[kept.length - 1].time : -1;
      if (!kept.length || since < 0 || since >= 100) kept.push(snapshot);
    }
    assert.deepEqual(replay.times, kept.map((s) => s.time));
    let samples = 0;
    for (const player of replay.players) {
      const expected = [];
      kept.forEach((snapshot, k) => {
        const row = snapshot.rows.find((r) => r.slot === player.slot);
        if (row) expected.push([k, whole(row.x), whole(row.y), whole(row.z), turns(row.yaw),
                                turns(row.pitch), row.dead, row.team, row.weapon]);
      });
      const got = player.snap.map((k, i) => [k, player.x[i], player.y[i], player.z[i], player.yaw[i], player.pitch[i],
                                             player.dead[i], player.team[i], player.weapon[i]]);
      assert.deepEqual(got, expected, `slot ${player.slot}`);
      samples += got.length;
    }
    assert.equal(samples, kept.reduce((n, s) => n + s.rows.length, 0));
  }
  assert.deepEqual(problems, []);
  await context.close();
});

for (const width of [1280, 390]) {
  const label = width === 1280 ? "desktop" : "phone";

  test(`at ${width} px the replay plays, pauses, seeks to kills, follows a player and keeps the moment in the address`, async () => {
    const { context, page, problems } = await openPage(width);
    const { slot } = await checkReplay(page, { width });
    // Two floors: both in the plan, one chosen when a player is followed.
    const floorsShown = await page.locator(".replay.ready").first().locator("select.rp-floor option").count();
    assert.equal(floorsShown, 3);
    // The damaged demo's replay says where it stopped.
    const error = await page.locator("#demo-3 .rp-error").textContent();
    assert.match(error, /^This demo stopped with an error: .+ The replay goes up to it\.$/);
    // Names are text: the hostile one is in the follow list and ran nothing.
    const options = await page.locator(".replay.ready").first().locator("select.rp-follow-select option").allTextContents();
    assert.ok(options.includes("<script>alert(1)</script>"), options.join());
    const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrollWidth <= width, `the page is ${scrollWidth} px wide`);
    const address = page.url();
    await addressIsKept(page, address, slot);
    if (process.env.KW_SCREENSHOTS) {
      mkdirSync(process.env.KW_SCREENSHOTS, { recursive: true });
      await page.evaluate(() => {
        const v = window.kettlewickReplay.viewers[0];
        v.setFollow(null);
        v.floor = -1;
        v.floorSelect.value = "-1";
        v.trailsBox.click();
        v.seek(45000);
      });
      await page.locator(".replay.ready").first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(process.env.KW_SCREENSHOTS, `replay-${label}.png`) });
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("the page with its replay stays small", () => {
  assert.ok(statSync(pagePath).size < 2 << 20, `${statSync(pagePath).size} bytes`);
});
