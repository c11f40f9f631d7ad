// The site as deployed: `kettlewick-stats serve` with uploads on, behind Debian's nginx with
// the shipped site and proxy files (their ports and paths pointed at this test's own), in
// Debian's headless chromium driven by playwright-core (web/package-lock.json). At 1280 and
// at 390 pixels: two generated demos and a damaged one uploaded through the front page's
// form, their states followed to the match; a match opened, a player followed from it, a
// versus page from the player's; the match list filtered by map and dates; the leaderboard
// sorted; hostile names shown as text; no console error, no request outside the origin, no
// page wider than the window. With KW_SCREENSHOTS=DIR, screenshots of the pages go there.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { chromiumLaunchOptions } from "../../bindings/js/test/support.mjs";
import { checkReplay } from "../replay/replay_checks.mjs";

const source = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const build = process.env.KW_NATIVE_BUILD || join(source, "build/default");
const stats = join(build, "kettlewick-stats");
const kwgen = join(build, "tools/kwgen");
const { chromium } = createRequire(join(source, "web/package.json"))("playwright-core");

const hostile = "<script>alert(1)</script>";
// Maps named to break a page, a path or a drawing: drawn from rooms, and from two floors.
const hostileMap = "<img src=x onerror=alert(2)>&\"";
const dotsMap = "..";
const names = ["Ashfall", "Brindle", "^1Cinder^7fox", hostile, "a/b", "Dunmore"];
const folder = mkdtempSync(join(tmpdir(), "kw-site-"));
// nginx's workers (nobody, when the test runs as root) write the answers' cache in it.
chmodSync(folder, 0o711);
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));

function freePort() {
  return new Promise((done) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

function generate(name, { seed, map, players = 6, seconds = 60, layout = "arena" }) {
  execFileSync(kwgen, ["--seed", String(seed), "--seconds", String(seconds), "--players", String(players),
                       "--map", map, "--layout", layout, ...names.flatMap((n) => ["--name", n]),
                       "-o", join(folder, name)]);
  return join(folder, name);
}

// The demo cut in the middle of a block two thirds in: it stops with the engine's error.
function damaged(from, name) {
  const bytes = readFileSync(from);
  for (let at = 0; at + 8 <= bytes.length;) {
    const size = bytes.readInt32LE(at + 4);
    if (at > bytes.length * 2 / 3) {
      writeFileSync(join(folder, name), bytes.subarray(0, at + 8 + Math.floor(size / 2)));
      return join(folder, name);
    }
    at += 8 + size;
  }
  throw new Error("no block two thirds in");
}

async function waitFor(url) {
  for (let attempt = 0; attempt < 200; ++attempt) {
    try {
      if ((await fetch(url)).ok) return;
    } catch {}
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`${url} never answered`);
}

let serve, nginx, browser, origin, db;
const uploads = [];

before(async () => {
  // An archive of four matches on two maps over a month, indexed as a cron job would.
  mkdirSync(join(folder, "season"));
  const season = [
    ["2026-03-02-200000.dem", 1, "harbour"], ["2026-03-09-200000.dem", 2, "quarry_yard"],
    ["2026-03-16-200000.dem", 3, "harbour"], ["2026-03-23-200000.dem", 4, "quarry_yard"],
  ];
  for (const [name, seed, map] of season) generate(join("season", name), { seed, map });
  // Before the season, so that its dates and lists stay as they are.
  for (const [name, seed, map, layout] of [
    ["2026-02-20-200000.dem", 7, hostileMap, "rooms"], ["2026-02-21-200000.dem", 8, hostileMap, "rooms"],
    ["2026-02-22-200000.dem", 9, dotsMap, "floors"]])
    generate(join("season", name), { seed, map, layout, players: 8, seconds: 90 });
  db = join(folder, "archive.db");
  execFileSync(stats, ["index", "--no-progress", "--db", db, join(folder, "season")]);
  uploads.push(generate("2026-04-01-200000-final.dem", { seed: 5, map: "harbour" }),
               generate("2026-04-02-200000-replay.dem", { seed: 6, map: "quarry_yard" }),
               damaged(join(folder, "season", "2026-03-02-200000.dem"), "broken.dem"));
  writeFileSync(join(folder, "token"), "site-token-42\n");

  const backend = await freePort();
  serve = spawn(stats, ["serve", "--db", db, "--listen", `127.0.0.1:${backend}`, "--upload-token-file",
                        join(folder, "token"), "--demo-dir", join(folder, "demos")],
                { stdio: ["ignore", "ignore", "pipe"] });
  serve.stderr.on("data", () => {});
  // The shipped files, pointed at this test's ports and folders.
  const front = await freePort();
  const proxy = readFileSync(join(source, "packaging/site/kettlewick-proxy.conf"), "utf8")
    .replace("127.0.0.1:8080", `127.0.0.1:${backend}`);
  writeFileSync(join(folder, "proxy.conf"), proxy);
  const site = readFileSync(join(source, "packaging/site/kettlewick-site.nginx"), "utf8")
    .replace("listen 80;", `listen 127.0.0.1:${front};`).replace("listen [::]:80;", "")
    .replaceAll("/etc/nginx/snippets/kettlewick-proxy.conf", join(folder, "proxy.conf"))
    .replace("/var/lib/nginx/kettlewick-cache", join(folder, "nginx-cache"));
  assert.notEqual(site.indexOf(`127.0.0.1:${front}`), -1);
  assert.notEqual(site.indexOf(join(folder, "nginx-cache")), -1);
  const temp = (name) => `${name}_temp_path ${join(folder, "nginx-" + name)};`;
  writeFileSync(join(folder, "nginx.conf"),
    `daemon off; worker_processes 1; pid ${join(folder, "nginx.pid")}; error_log ${join(folder, "nginx.log")};\n` +
    `events { worker_connections 128; }\nhttp { access_log off; ` +
    ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map(temp).join(" ") + `\n${site}\n}\n`);
  nginx = spawn("/usr/sbin/nginx", ["-c", join(folder, "nginx.conf"), "-p", folder], { stdio: "ignore" });
  origin = `http://127.0.0.1:${front}`;
  await waitFor(`${origin}/api/openapi.json`);
  browser = await chromium.launch(chromiumLaunchOptions);
});

after(async () => {
  await browser?.close();
  nginx?.kill("SIGTERM");
  serve?.kill("SIGTERM");
});

// A page of a fresh context `width` pixels wide that records console errors, page errors,
// failed requests and every request outside the site's origin.
async function openPage(path, width) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push(`console: ${message.text()}`); });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("dialog", (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  context.on("request", (request) => {
    if (new URL(request.url()).origin !== origin) problems.push(`request outside the origin: ${request.url()}`);
  });
  await page.goto(origin + path);
  return { context, page, problems };
}

async function screenshot(page, name) {
  if (!process.env.KW_SCREENSHOTS) return;
  mkdirSync(process.env.KW_SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(process.env.KW_SCREENSHOTS, `${name}.png`), fullPage: false });
}

// The page is no wider than the window: what is wider scrolls in its own box.
async function fitsTheWindow(page, width, where) {
  const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scrollWidth <= width, `${where}: the page is ${scrollWidth} px wide at ${width} px`);
}

for (const width of [1280, 390]) {
  const label = width === 1280 ? "desktop" : "phone";

  test(`at ${width} px: uploads through the form, then match, player, versus, filters and sorting`, async () => {
    const { context, page, problems } = await openPage("/", width);
    await fitsTheWindow(page, width, "/");

    // The form is shown by its script; the token is kept for the next visit.
    const form = page.locator("form#upload");
    await form.waitFor({ state: "visible" });
    assert.equal(await page.locator("#upload-needs-script").isVisible(), false);
    await form.locator("input[name=token]").fill("site-token-42");
    await form.locator("input[name=files]").setInputFiles(uploads);
    await form.locator("button[type=submit]").click();
    const states = page.locator("#upload-states li");
    await page.waitForFunction(() => {
      const items = document.querySelectorAll("#upload-states li");
      return items.length === 3 && Array.from(items).every((item) => /played|failed|already in the archive/.test(item.textContent));
    }, null, { timeout: 60000 });
    const texts = await states.allTextContents();
    assert.match(texts[0], /final\.dem: (played|already in the archive) open the match/);
    assert.match(texts[1], /replay\.dem: (played|already in the archive) open the match/);
    assert.match(texts[2], /broken\.dem: (failed: .+|already in the archive, failed: .+)/);
    assert.equal(await page.evaluate(() => localStorage.getItem("kettlewick-upload-token")), "site-token-42");
    await screenshot(page, `site-home-${label}`);

    // The first upload's match: the report's sections, its players linked, its demo offered.
    await states.nth(0).locator("a").click();
    await page.waitForURL(/\/match\/[0-9a-f]{64}$/);
    for (const heading of ["Scoreboard", "Weapons per player", "Timeline", "Map of kills"])
      assert.equal(await page.locator("h3", { hasText: heading }).count(), 1, heading);
    assert.match(await page.locator("a", { hasText: "Download the demo" }).getAttribute("href"), /^\/demo\/[0-9a-f]{64}\.dem$/);
    await fitsTheWindow(page, width, "match");
    await screenshot(page, `site-match-${label}`);
    // Its replay, from the demo the site keeps, through nginx.
    await checkReplay(page, { width });
    await fitsTheWindow(page, width, "match with its replay");
    await screenshot(page, `site-replay-${label}`);

    // A player followed from the match, then a versus page from his profile.
    await page.locator("p.players a", { hasText: "Ashfall" }).click();
    await page.waitForURL(/\/player\/Ashfall$/);
    for (const trend of ["Accuracy per week", "Headshot accuracy per week", "Damage given per received per week", "Kills per death per week"])
      assert.equal(await page.locator(`h4:text-is("${trend}")`).count(), 1, trend);
    await fitsTheWindow(page, width, "player");
    await screenshot(page, `site-player-${label}`);
    const rival = page.locator("h3:text-is('Killed most') + div a").first();
    const rivalName = await rival.textContent();
    await rival.click();
    await page.waitForURL(/\/versus\/Ashfall\//);
    assert.match(await page.locator("section p").first().textContent(), new RegExp(`Ashfall killed .* times`));
    assert.ok((await page.locator("section").textContent()).includes(rivalName));
    await fitsTheWindow(page, width, "versus");

    // The match list filtered by map, then by dates.
    await page.goto(origin + "/matches");
    await page.locator("form.filters input[name=map]").fill("harbour");
    await page.locator("form.filters button[type=submit]").click();
    await page.waitForURL(/map=harbour/);
    const maps = await page.locator("table tbody tr td:nth-child(2)").allTextContents();
    assert.ok(maps.length >= 2 && maps.every((map) => map === "harbour"), maps.join());
    await page.goto(origin + "/matches");
    await page.locator("form.filters input[name=since]").fill("2026-03-08");
    await page.locator("form.filters input[name=until]").fill("2026-03-17");
    await page.locator("form.filters button[type=submit]").click();
    await page.waitForURL(/since=2026-03-08/);
    const dates = await page.locator("table tbody tr td:nth-child(1)").allTextContents();
    assert.deepEqual(dates.map((date) => date.slice(0, 10)).sort(), ["2026-03-09", "2026-03-16"]);
    await fitsTheWindow(page, width, "matches");

    // The leaderboard sorted by kills, most first, then reversed.
    await page.goto(origin + "/players");
    await page.locator("table.summary thead a", { hasText: /^Kills$/ }).click();
    await page.waitForURL(/sort=kills/);
    const column = await page.locator("table.summary thead th").allTextContents();
    const kills = async () => (await page.locator(`table.summary tbody td:nth-child(${column.indexOf("Kills") + 1})`)
      .allTextContents()).map(Number);
    const most = await kills();
    assert.deepEqual(most, [...most].sort((a, b) => b - a));
    assert.equal(await page.locator("table.summary thead th[aria-sort=descending]").textContent(), "Kills");
    await fitsTheWindow(page, width, "players");
    await screenshot(page, `site-players-${label}`);
    await page.locator("table.summary thead a", { hasText: /^Kills$/ }).click();
    await page.waitForURL(/ascending=1/);
    const fewest = await kills();
    assert.deepEqual(fewest, [...fewest].sort((a, b) => a - b));

    // A hostile name is text on the leaderboard and on its own page.
    const link = page.locator("table.summary tbody a", { hasText: hostile });
    assert.equal(await link.count(), 1);
    await link.click();
    await page.waitForURL(/\/player\/%3Cscript%3E/);
    assert.equal(await page.locator("h2").first().textContent(), hostile);
    assert.equal(await page.locator("main script").count(), 0);

    assert.deepEqual(problems, []);
    await context.close();
  });
}

for (const width of [1280, 390]) {
  const label = width === 1280 ? "desktop" : "phone";

  test(`at ${width} px: the maps, a map's heatmaps with their filters, hostile map names as text`, async () => {
    const { context, page, problems } = await openPage("/maps", width);
    await fitsTheWindow(page, width, "/maps");
    const rows = page.locator("table.maps tbody tr");
    const shown = await page.locator("table.maps tbody tr td:nth-child(2)").allTextContents();
    for (const map of ["harbour", "quarry_yard", hostileMap, dotsMap]) assert.ok(shown.includes(map), shown.join());
    assert.equal(await rows.locator("svg").count(), await rows.count());
    assert.equal(await page.locator("main img, img").count(), 0);
    await screenshot(page, `site-maps-${label}`);

    // The hostile map's page: its name as text, the heatmap drawn on the server, its total
    // that of the JSON twin.
    await page.locator("table.maps tbody tr td:nth-child(2) a", { hasText: "onerror" }).click();
    await page.waitForURL(/\/map\/%3Cimg/);
    assert.equal(await page.locator("h1").first().textContent(), `Map ${hostileMap}`);
    assert.equal(await page.locator("img").count(), 0);
    assert.equal(await page.locator("main script").count(), 0);
    const heatmap = page.locator("svg.heatmap");
    assert.equal(await heatmap.count(), 1);
    const twin = async () => (await (await fetch(origin + await page.locator("a", { hasText: "This heatmap as JSON" })
      .getAttribute("href"))).json());
    let json = await twin();
    assert.ok(json.total > 0, JSON.stringify(json).slice(0, 200));
    assert.equal(json.map, hostileMap);
    assert.match(await heatmap.textContent(), new RegExp(`\\b${json.total}\\b`));
    await fitsTheWindow(page, width, "map");

    // Deaths of one player by the form; the twin answers the same filters.
    const form = page.locator("form.filters");
    await form.locator("select[name=heat]").selectOption("deaths");
    await form.locator("input[name=player]").fill("Ashfall");
    await form.locator("button[type=submit]").click();
    await page.waitForURL(/heat=deaths/);
    assert.match(page.url(), /player=Ashfall/);
    json = await twin();
    assert.equal(json.heat, "deaths");
    const everyDeath = (await (await fetch(`${origin}/api/map/${encodeURIComponent(hostileMap)}?heat=deaths`)).json()).total;
    assert.ok(json.total < everyDeath, `${json.total} of ${everyDeath}`);
    assert.match(await page.locator("svg.heatmap").textContent(), new RegExp(`\\b${json.total}\\b`));
    // Presence through the other kinds' links, filters kept.
    await page.locator("p.heat-kinds a", { hasText: /presence/i }).click();
    await page.waitForURL(/heat=presence/);
    assert.ok((await twin()).total > json.total);
    await fitsTheWindow(page, width, "map, presence");
    await screenshot(page, `site-map-${label}`);

    // A map named ".." is in the query; its two floors are chosen one at a time.
    await page.goto(origin + "/maps");
    await page.locator("table.maps tbody tr td:nth-child(2) a", { hasText: /^\.\.$/ }).click();
    await page.waitForURL(/\/map\/\?name=\.\./);
    const floors = page.locator("form.filters select[name=floor] option");
    assert.equal(await floors.count(), 3);
    await page.locator("form.filters select[name=floor]").selectOption("2");
    await page.locator("form.filters button[type=submit]").click();
    await page.waitForURL(/floor=2/);
    const upstairs = await twin();
    assert.ok(upstairs.cells.length > 0 && upstairs.cells.every((cell) => cell.floor === 2));
    await fitsTheWindow(page, width, "two floors");

    // From a player's page to where he kills on his most played map, and from a match to its map.
    await page.goto(origin + "/player/Ashfall");
    assert.match(await page.locator("p.heat-links").textContent(), /^Where he kills \/ dies on /);
    const where = page.locator("p.heat-links a", { hasText: /^kills$/ });
    await where.click();
    await page.waitForURL(/\/map\/.*heat=kills.*player=Ashfall/);
    assert.ok((await twin()).total > 0);
    await page.goto(origin + "/matches");
    await page.locator("table tbody tr a[href^='/match/']").first().click();
    await page.waitForURL(/\/match\//);
    await page.locator("a[href^='/map/']").first().click();
    await page.waitForURL(/\/map\//);
    assert.equal(await page.locator("svg.heatmap").count(), 1);

    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("without the token an upload is refused and the form says why", async () => {
  const { context, page, problems } = await openPage("/", 1280);
  await page.evaluate(() => localStorage.clear());
  await page.locator("input[name=token]").fill("wrong");
  await page.locator("input[name=files]").setInputFiles([uploads[0]]);
  await page.locator("form#upload button[type=submit]").click();
  await page.waitForFunction(() => /uploads need the site's token/.test(document.querySelector("#upload-states")?.textContent || ""));
  // The browser reports the refused request itself; nothing else may go wrong.
  assert.deepEqual(problems.filter((problem) => !/401/.test(problem)), []);
  await context.close();
});

// The tests before may have spent this address's allowance of requests at nginx (10 a
// second, bursts of 20): a test that counts on being served lets it fill again first.
const fullAllowance = () => new Promise((done) => setTimeout(done, 2500));

test("nginx keeps answers and revalidates them: 304 while the archive is unchanged, a new tag after a change", async () => {
  await fullAllowance();
  for (const path of ["/api/players?sort=kills", "/players?sort=kills"]) {
    const first = await fetch(origin + path);
    assert.equal(first.status, 200, path);
    await first.arrayBuffer();
    const tag = first.headers.get("etag");
    assert.match(tag ?? "", /^(W\/)?"\d+-[0-9a-f]+"$/, path);
    assert.equal(first.headers.get("cache-control"), "no-cache", path);
    const again = await fetch(origin + path, { headers: { "If-None-Match": tag } });
    assert.equal(again.status, 304, path);
    assert.equal(await again.text(), "", path);
    // nginx asks the site again once its copy is older than a second, with the copy's tag.
    let revalidated;
    for (let attempt = 0; attempt < 40; ++attempt) {
      revalidated = await fetch(origin + path);
      await revalidated.arrayBuffer();
      if (revalidated.headers.get("x-cache-status") !== "HIT") break;
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(revalidated.headers.get("x-cache-status"), "REVALIDATED", path);
    assert.equal(revalidated.headers.get("etag"), tag, path);

    execFileSync(stats, ["alias", "add", "--db", db, "Brindle", "Brindle-revalidated"]);
    let changed;
    for (let attempt = 0; attempt < 40; ++attempt) {  // until nginx revalidates its copy
      changed = await fetch(origin + path, { headers: { "If-None-Match": tag } });
      if (changed.status !== 304) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(changed.status, 200, path);
    assert.notEqual(changed.headers.get("etag"), tag, path);
    assert.ok((await changed.text()).length > 0, path);
    execFileSync(stats, ["alias", "remove", "--db", db, "Brindle-revalidated"]);
  }
  // An upload's state is never kept, by nginx or the browser.
  const state = await fetch(origin + "/api/uploads/1");
  assert.equal(state.headers.get("cache-control"), "no-store");
  assert.equal(state.headers.get("etag"), null);
  assert.equal(state.headers.get("x-cache-status"), null);
  await state.arrayBuffer();
});

test("a client that sends its headers a byte at a time is cut off by nginx, the others served", async () => {
  const { connect } = await import("node:net");
  await fullAllowance();
  const socket = connect(Number(new URL(origin).port), "127.0.0.1");
  const began = Date.now();
  const closed = new Promise((done) => socket.on("close", () => done(Date.now() - began)));
  socket.on("error", () => {});
  const header = "GET /api/players HTTP/1.1\r\nHost: x\r\nX-Slow: " + "a".repeat(200);
  let at = 0;
  const trickle = setInterval(() => { if (at < header.length && !socket.destroyed) socket.write(header[at++]); }, 500);
  let heldFor;
  try {
    for (let i = 0; i < 5; ++i) assert.equal((await fetch(`${origin}/api/players`)).status, 200);
    heldFor = await closed;
  } finally {
    clearInterval(trickle);  // a failure ends the test instead of holding it open
    socket.destroy();
  }
  // The shipped site gives a client 10 s for its whole header (the header takes 100 s
  // at this pace); the upper bound only keeps a hung connection from passing.
  assert.ok(heldFor >= 9000 && heldFor < 60000, `held for ${heldFor} ms`);
});
