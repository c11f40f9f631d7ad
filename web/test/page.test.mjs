// The page in Debian's chromium, headless, driven by playwright-core: served from a local
// server on 127.0.0.1 (and opened from disk), demos dropped on it play in workers and give
// the report of `kettlewick-stats html` for the same demos, every scoreboard row as the
// native documents have it, the damaged demo listed with its message, hostile names as
// text, the three saved files byte for byte what the native program writes, no console
// error and no request outside the page's origin; the same at a phone's width; a demo
// named by ?demo= in the address, also in a chromium that dumps the page once idle.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { join, normalize } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

import { checkReplay } from "../../tests/replay/replay_checks.mjs";
import { chromiumLaunchOptions, demoSet, generate, hostileNames, nativeStats, siteDir, workFolder } from "../../bindings/js/test/support.mjs";

const folder = workFolder("page");
const set = demoSet(folder);
const dropped = ["hostile.dem", set.damaged, "etpub.dem"];
const native = {
  page: join(folder, "native.html"),
  documents: nativeStats(folder, ["json", ...dropped]).toString(),
  csv: nativeStats(folder, ["summary", "--csv", "--no-progress", ...dropped]).toString(),
};
nativeStats(folder, ["html", "--no-progress", ...dropped, "-o", native.page]);

let server, origin, browser;

before(async () => {
  // The built site at /, the demos at /demos/.
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = path.startsWith("/demos/") ? join(folder, path.slice(7))
               : join(siteDir, path === "/" ? "index.html" : path);
    let body;
    try { body = readFileSync(file); } catch { response.writeHead(404).end(); return; }
    response.writeHead(200, { "Content-Type": file.endsWith(".html") ? "text/html; charset=utf-8" : "application/octet-stream" });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch(chromiumLaunchOptions);
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A page of a fresh context `width` pixels wide that records console errors, page errors
// and every request outside the page's origin.
async function openPage(url, width) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push(`console: ${message.text()}`); });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  context.on("request", (request) => {
    const target = new URL(request.url());
    if (!["blob:", "data:"].includes(target.protocol) && target.origin !== new URL(url).origin)
      problems.push(`request outside the origin: ${request.url()}`);
  });
  await page.goto(url);
  return { context, page, problems };
}

// Drops the demos on the page as a drag from the desktop would.
async function drop(page, names) {
  const files = names.map((name) => ({ name, base64: readFileSync(join(folder, name)).toString("base64") }));
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const file of files) {
      const text = atob(file.base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      transfer.items.add(new File([bytes], file.name));
    }
    document.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
}

// What the report shows: per section its scoreboard (header and rows of cell texts), the
// failure lines, the progress lines, and what hostile names could have made.
async function shown(page) {
  await page.waitForSelector("body[data-state=done]", { timeout: 60000 });
  return page.evaluate(() => {
    const texts = (list) => Array.prototype.map.call(list, (node) => node.textContent);
    return {
      sections: Array.prototype.map.call(document.querySelectorAll("#report section.demo"), (section) => {
        const board = section.querySelector("table.scoreboard");
        return { file: section.querySelector("h2").textContent,
                 header: texts(board.tHead.rows[0].cells),
                 rows: Array.prototype.map.call(board.tBodies[0].rows, (row) => texts(row.cells)) };
      }),
      failures: texts(document.querySelectorAll("#report .failures li")),
      progress: texts(document.querySelectorAll("#progress li")),
      // The replays' data blocks are the page's own, never run.
      injected: document.querySelectorAll("#report img, #report b, #report iframe, #report script:not(.replay-data), [onerror]").length,
      scripts: document.querySelectorAll("script:not(.replay-data)").length,
      layout: { viewport: window.innerWidth, page: document.documentElement.scrollWidth },
    };
  });
}

// Every scoreboard row against the native documents of the same demos: name, kills,
// deaths; every player of each played demo shown once.
function checkScoreboards(report, documents) {
  const played = documents.filter((document) => document.outcome === "played");
  assert.equal(report.sections.length, played.length);
  report.sections.forEach((section, i) => {
    const document = played[i];
    assert.equal(section.file, document.file);
    const column = (title) => section.header.indexOf(title);
    assert.ok(column("Kills") > 0 && column("Deaths") > 0, section.header.join("|"));
    const rows = section.rows.map((cells) => [cells[0], Number(cells[column("Kills")]), Number(cells[column("Deaths")])]);
    const expected = document.players.map((player) => [player.name, player.kills, player.deaths]);
    const order = (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] - b[1] || a[2] - b[2]);
    assert.deepEqual(rows.sort(order), expected.sort(order));
  });
}

async function saved(page, button) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return readFileSync(await download.path(), "utf8");
}

const documents = native.documents.trim().split("\n").map((line) => JSON.parse(line));

for (const [width, how] of [[1280, "dropped"], [390, "picked"]]) {
  test(`three demos ${how} at ${width} pixels: the native report, the saved files, no error, nothing fetched`, async () => {
    const { context, page, problems } = await openPage(`${origin}/`, width);
    if (how === "dropped") await drop(page, dropped);
    else await page.setInputFiles("#pick", dropped.map((name) => join(folder, name)));
    const report = await shown(page);
    checkScoreboards(report, documents);
    const damaged = documents.find((document) => document.outcome === "error");
    assert.deepEqual(report.failures, [`${damaged.file}: ${damaged.error}`]);
    assert.equal(report.progress.length, 3);
    assert.match(report.progress[1], new RegExp(`${damaged.file}.*${damaged.error}`));
    // Hostile names are text in their cells, and nothing of them became an element.
    const names = report.sections[0].rows.map((cells) => cells[0]);
    for (const name of ["<script>alert(1)</script>", "<img src=x onerror=alert(2)>", "^&amp;\"'</title><b>^"])
      assert.ok(names.includes(name), `${name} among ${names}`);
    assert.equal(hostileNames.length, 3);
    assert.equal(report.injected, 0);
    assert.equal(report.scripts, 2, "only the page's own scripts stay");
    assert.ok(report.layout.page <= report.layout.viewport, JSON.stringify(report.layout));
    // Sorting works on the shown report (the report's script ran over it).
    await page.click("#report section.demo table.scoreboard thead th:nth-child(1) button");
    assert.equal(await page.getAttribute("#report section.demo table.scoreboard thead th:nth-child(1)", "aria-sort"), "ascending");
    // The replay, made in the browser: plays, seeks, follows, markers where the track has them.
    await checkReplay(page, { width });
    assert.match(await page.locator("#report section.stopped .rp-error").textContent(), /^This demo stopped with an error: /);
    // The saved files are what kettlewick-stats writes.
    assert.equal(await saved(page, "#save-page"), readFileSync(native.page, "utf8"));
    assert.equal(await saved(page, "#save-json"), native.documents);
    assert.equal(await saved(page, "#save-csv"), native.csv);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("?demo= plays a demo of the same site; another origin is refused without a request", async () => {
  const { context, page, problems } = await openPage(`${origin}/?demo=${encodeURIComponent("/demos/jaymod.dm_84")}`, 1280);
  const report = await shown(page);
  checkScoreboards(report, [JSON.parse(nativeStats(folder, ["json", "jaymod.dm_84"]))]);
  assert.deepEqual(problems, []);
  await page.goto(`${origin}/?demo=${encodeURIComponent("http://example.invalid/x.dem")}`);
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("must name a demo on this site"));
  assert.deepEqual(problems, []);
  await context.close();
});

test("opened from disk, a dropped demo plays in a worker all the same", async () => {
  const { context, page, problems } = await openPage(pathToFileURL(join(siteDir, "index.html")).href, 1280);
  await drop(page, ["silent.dem"]);
  checkScoreboards(await shown(page), [JSON.parse(nativeStats(folder, ["json", "silent.dem"]))]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a 10 MB demo plays in a worker: the page keeps running and its bar moves meanwhile", async () => {
  const big = generate(folder, "big.dem", { seconds: 1800, players: 20 });
  const { context, page, problems } = await openPage(`${origin}/`, 1280);
  // Timer ticks and progress updates as the page's own thread sees them.
  await page.evaluate(() => {
    window.kwTicks = [];
    window.kwUpdates = [];
    setInterval(() => window.kwTicks.push(performance.now()), 20);
    new MutationObserver(() => window.kwUpdates.push(performance.now()))
      .observe(document.getElementById("progress"), { attributes: true, subtree: true, attributeFilter: ["value"] });
  });
  await drop(page, [big]);
  const report = await shown(page);
  checkScoreboards(report, [JSON.parse(nativeStats(folder, ["json", big]))]);
  const { ticks, updates } = await page.evaluate(() => ({ ticks: window.kwTicks, updates: window.kwUpdates }));
  assert.ok(updates.length >= 10, `${updates.length} progress updates`);
  const first = updates[0], last = updates[updates.length - 1];
  assert.ok(last - first > 100, `progress updates over ${last - first} ms only`);
  const during = ticks.filter((time) => time >= first && time <= last);
  const gaps = during.slice(1).map((time, i) => time - during[i]);
  assert.ok(during.length >= 5 && Math.max(...gaps) < 500, `timer gaps while playing: ${gaps.join(", ")}`);
  assert.deepEqual(problems, []);
  await context.close();
});

test("?demo= in a headless chromium that dumps the page once idle: the report is in the dump", async () => {
  const name = "etpub.dem";
  const profile = join(folder, "profile-dump");
  // Started asynchronously: this process serves the page meanwhile.
  const run = await promisify(execFile)(process.env.KW_CHROMIUM || "/usr/bin/chromium",
    ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
     "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--virtual-time-budget=20000",
     "--dump-dom", `${origin}/?demo=/demos/${name}`], { encoding: "utf8", timeout: 120000, maxBuffer: 1 << 28 });
  const start = run.stdout.indexOf('<table class="scoreboard');
  assert.ok(start >= 0, `no scoreboard in the dump:\n${run.stdout}`);
  const board = run.stdout.slice(start);
  const rows = board.slice(0, board.indexOf("</table>")).split("<tr").length - 2;  // header row and the table's own
  const document = JSON.parse(nativeStats(folder, ["json", name]));
  assert.equal(rows, document.players.length);
  for (const player of document.players) assert.ok(board.includes(`>${player.name}<`) || board.includes(player.name), player.name);
});
