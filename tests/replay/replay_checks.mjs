// What every page with a replay must do in the browser, whichever host it is (the offline
// page of `kettlewick-stats html`, the page that plays dropped demos, the site's match
// page): the viewer starts, draws every marker where the page's track puts it through the
// view, plays at exactly the speed chosen by a clock the test moves, pauses, steps, seeks
// to a kill from the feed and from the timeline, follows a player (the camera on him, his
// figures beside), and keeps the moment and the player in the address.
import assert from "node:assert/strict";

// The viewer's drawn state next to the page's own track: every marker at the place its
// sample has, mapped through the view the viewer reports.
export async function markersMatchTheTrack(page, index = 0) {
  const found = await page.evaluate((index) => {
    const viewer = window.kettlewickReplay.viewers[index];
    const state = viewer.state();
    const clock = viewer.replay.clock;
    const rows = state.markers.map((marker) => {
      const player = viewer.replay.bySlot[marker.slot];
      const i = marker.sample;
      let x = player.x[i], y = player.y[i];
      // Between two snapshots a player seen in both is on the line between his samples.
      const s = state.snapshot;
      if (player.snap[i] === s && player.snap[i + 1] === s + 1 && player.dead[i] === player.dead[i + 1]) {
        const f = Math.min(Math.max((state.time - clock[s]) / (clock[s + 1] - clock[s]), 0), 1);
        x += (player.x[i + 1] - x) * f;
        y += (player.y[i + 1] - y) * f;
      }
      return { marker, snap: player.snap[i], x, y, dead: player.dead[i] };
    });
    return { state, rows };
  }, index);
  const { view } = found.state;
  assert.ok(found.rows.length > 0, "no marker drawn");
  for (const { marker, snap, x, y, dead } of found.rows) {
    // At a snapshot's own time a seen player is at his sample exactly.
    if (marker.kind !== "unseen") assert.equal(snap, found.state.snapshot, `slot ${marker.slot} drawn from another snapshot`);
    else assert.ok(snap < found.state.snapshot);
    assert.equal(marker.kind === "dead", marker.kind !== "unseen" && dead === 1);
    const sx = (x - view.cx) * view.scale + view.width / 2;
    const sy = (view.cy - y) * view.scale + view.height / 2;
    assert.ok(Math.abs(marker.x - sx) < 1e-6 && Math.abs(marker.y - sy) < 1e-6,
              `slot ${marker.slot} drawn at ${marker.x},${marker.y}, its sample maps to ${sx},${sy}`);
  }
  return found;
}

// Waits for the page's replays to be shown; their number.
export async function replaysReady(page) {
  await page.waitForFunction(() => window.kettlewickReplay && window.kettlewickReplay.ready, null, { timeout: 60000 });
  return page.evaluate(async () => (await window.kettlewickReplay.ready).filter((viewer) => viewer).length);
}

export async function checkReplay(page, { width, followInAddress = true } = {}) {
  assert.ok(await replaysReady(page) >= 1, "no replay was shown");
  const root = page.locator(".replay.ready").first();
  await root.scrollIntoViewIfNeeded();

  // Where it starts, and the view fits the canvas.
  const size = await root.locator("canvas").boundingBox();
  assert.ok(size.width > 200 && size.width <= width, `canvas ${size.width} px wide at ${width} px`);
  await page.evaluate(() => window.kettlewickReplay.viewers[0].seekSnapshot(20));
  await markersMatchTheTrack(page);

  // Plays at the speed chosen, by a clock the test moves: 1x is real time.
  await page.evaluate(() => {
    window.testNow = 0;
    window.kettlewickReplay.setClock(() => window.testNow);
  });
  await root.locator("button.rp-play").click();
  for (const speed of [1, 4, 0.25]) {
    await root.locator("select.rp-speed").selectOption(String(speed));
    const moved = await page.evaluate(() => {
      const viewer = window.kettlewickReplay.viewers[0];
      const before = viewer.time;
      window.testNow += 1500;
      viewer.tick();
      return viewer.time - before;
    });
    assert.equal(moved, 1500 * speed, `${speed}x`);
  }
  assert.equal(await root.locator("button.rp-play").textContent(), "Pause");
  await markersMatchTheTrack(page);
  // Space pauses; the clock then moves nothing; "." steps one snapshot.
  await root.locator("canvas").focus();
  await page.keyboard.press("Space");
  const paused = await page.evaluate(() => {
    const viewer = window.kettlewickReplay.viewers[0];
    const before = viewer.time;
    window.testNow += 5000;
    viewer.tick();
    return { playing: viewer.playing, moved: viewer.time - before, snapshot: viewer.snapshot };
  });
  assert.deepEqual([paused.playing, paused.moved], [false, 0]);
  await page.keyboard.press(".");
  assert.equal(await page.evaluate(() => window.kettlewickReplay.viewers[0].snapshot), paused.snapshot + 1);
  await page.keyboard.press(",");
  assert.equal(await page.evaluate(() => window.kettlewickReplay.viewers[0].snapshot), paused.snapshot);

  // A kill of the timeline, then one of the feed, is where the replay goes.
  const kills = await page.evaluate(() => window.kettlewickReplay.viewers[0].replay.kills.map((kill) => kill.snap));
  assert.ok(kills.length > 0, "no kill in the replay");
  const last = root.locator("button.rp-mark").last();
  await last.click({ force: true });
  assert.equal(await page.evaluate(() => window.kettlewickReplay.viewers[0].snapshot), kills[kills.length - 1]);
  await page.evaluate((snap) => window.kettlewickReplay.viewers[0].seekSnapshot(snap), Math.min(kills[0] + 30, kills[kills.length - 1]));
  const feed = root.locator("ol.rp-feed button.rp-kill");
  const shown = await feed.count();
  assert.ok(shown > 0);
  await feed.last().click();
  const snapshot = await page.evaluate(() => window.kettlewickReplay.viewers[0].snapshot);
  assert.ok(kills.includes(snapshot), `the feed took the replay to snapshot ${snapshot}, no kill's`);
  await markersMatchTheTrack(page);

  // Following a player: the camera on him, his figures beside, the address says so.
  const slot = await page.evaluate(() => window.kettlewickReplay.viewers[0].replay.players[1].slot);
  await root.locator("select.rp-follow-select").selectOption(String(slot));
  const followed = await markersMatchTheTrack(page);
  const marker = followed.rows.find((row) => row.marker.slot === slot);
  if (marker) {
    assert.ok(Math.abs(followed.state.view.cx - marker.marker.worldX) < 1e-6 &&
              Math.abs(followed.state.view.cy - marker.marker.worldY) < 1e-6, "the camera is not on him");
  }
  assert.ok(await root.locator(".rp-figures").isVisible());
  assert.match(await root.locator(".rp-figures").textContent(), /Kills\d+Deaths\d+Damage given\d+/);
  if (followInAddress) {
    const hash = await page.evaluate(() => location.hash);
    assert.match(hash, new RegExp(`^#t=\\d+\\.\\d&follow=${slot}$`));
  }
  // Zoom and pan leave the markers where the view puts them.
  const box = await root.locator("canvas").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -300);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 25);
  await page.mouse.up();
  await markersMatchTheTrack(page);
  return { slot };
}

// A page opened at #t=...&follow=... shows that moment, that player followed.
export async function addressIsKept(page, url, slot) {
  await page.goto(url);
  await replaysReady(page);
  const state = await page.evaluate(() => window.kettlewickReplay.viewers[0].state());
  const seconds = Number(new URL(url).hash.match(/t=([\d.]+)/)[1]);
  assert.ok(Math.abs(state.time - seconds * 1000) < 100, `at ${state.time} ms, not ${seconds} s`);
  assert.equal(state.follow, slot);
}
