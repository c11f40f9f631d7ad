// The replay viewer of every page: a top-down view of a match on a <canvas>, drawn from
// the replay data that the writers made (replay_data.cpp): the map's plan from where the
// players went, the players as arrows in their teams' colours with their names, the
// unseen faded at their last place, the dead as crosses, hits as tracers, kills in a feed
// and on the timeline. Each element of class "replay" holds its data inline
// (script.replay-data, base64) or names it (data-src, fetched from the same origin).
//
// Time is the replay's own clock: the server's time between kept snapshots, in the order
// they arrived (a clock that went back adds nothing), so 1x is real time. A test drives
// the clock through window.kettlewickReplay (setClock, tick) and reads what was drawn
// (state: each marker's place on the canvas and the view that put it there).
"use strict";
(function () {
  // The page that plays dropped demos runs this again for each report it shows: the
  // viewers of the report before stop, those of the new one start.
  var sections = document.querySelectorAll(".replay:not([data-started])");
  var hook = window.kettlewickReplay || (window.kettlewickReplay = { viewers: [], ready: Promise.resolve([]) });
  hook.viewers.forEach(function (viewer) { if (viewer) viewer.playing = false; });
  hook.viewers = [];
  hook.active = null;
  if (!sections.length) return;
  var speeds = [0.25, 0.5, 1, 2, 4, 8, 16];
  var teamColours = { 0: "#a0a0a0", 1: "#e0574f", 2: "#4f8ff7" };
  var floorColours = ["#2c3440", "#332c40", "#2c4036", "#403a2c"];

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The colours of the colour codes, as the page's style sheet gives them (.k0 ... .k31).
  var palette = null;
  function paletteColours() {
    if (palette) return palette;
    palette = [];
    var probe = element("span");
    probe.hidden = false;
    document.body.appendChild(probe);
    for (var i = 0; i < 32; ++i) {
      probe.className = "k" + i;
      palette.push(getComputedStyle(probe).color);
    }
    probe.remove();
    return palette;
  }

  // A name as sent in runs of [text, colour]: "^" and a byte is a colour code unless the
  // byte is "^"; bytes outside 32..126 are not shown (as the page shows names).
  function colouredRuns(nameAsSent) {
    var runs = [], colour = null, text = "";
    for (var i = 0; i < nameAsSent.length; ++i) {
      var c = nameAsSent.charCodeAt(i);
      if (c === 94 && i + 1 < nameAsSent.length && nameAsSent.charCodeAt(i + 1) !== 94) {
        if (text) runs.push([text, colour]);
        text = "";
        colour = paletteColours()[(((nameAsSent.charCodeAt(i + 1) - 48) % 32) + 32) % 32];
        ++i;
        continue;
      }
      if (c >= 32 && c <= 126) text += nameAsSent[i];
    }
    if (text) runs.push([text, colour]);
    return runs;
  }

  function colouredName(nameAsSent, fallback) {
    var span = element("span", "rp-name");
    var runs = colouredRuns(nameAsSent);
    if (!runs.length) span.textContent = fallback;
    runs.forEach(function (run) {
      var part = element("span", "", run[0]);
      if (run[1]) part.style.color = run[1];
      span.appendChild(part);
    });
    return span;
  }

  // ---- the data ---------------------------------------------------------------------------

  function inflate(bytes) {
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    return new Response(stream).arrayBuffer();
  }

  function base64Bytes(text) {
    var binary = atob(text.trim());
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function Reader(bytes, at) {
    this.bytes = bytes;
    this.at = at;
  }
  Reader.prototype.varint = function () {
    var value = 0, scale = 1, byte;
    do {
      if (this.at >= this.bytes.length) throw new Error("the replay data ends early");
      byte = this.bytes[this.at++];
      value += (byte & 0x7f) * scale;
      scale *= 128;
    } while (byte & 0x80);
    return value;
  };
  Reader.prototype.signed = function () {
    var value = this.varint();
    return value % 2 === 1 ? -(value + 1) / 2 : value / 2;
  };
  Reader.prototype.take = function (count) {
    if (this.at + count > this.bytes.length) throw new Error("the replay data ends early");
    var part = this.bytes.subarray(this.at, this.at + count);
    this.at += count;
    return part;
  };

  // The replay as columns: per kept snapshot its server time and replay time, per player
  // his samples (kept snapshot, x, y, z in whole units, yaw and pitch in 1/256 turns, dead,
  // team, weapon, client) in order, the kills and hits, the plan.
  function decode(buffer) {
    var bytes = new Uint8Array(buffer);
    if (bytes.length < 8 || String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]) !== "KWR1")
      throw new Error("not replay data");
    var length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] * 16777216);
    var header = JSON.parse(new TextDecoder().decode(bytes.subarray(8, 8 + length)));
    var read = new Reader(bytes, 8 + length);
    var n = header.snapshots;
    var times = new Float64Array(n), clock = new Float64Array(n);
    var time = 0;
    for (var s = 0; s < n; ++s) {
      time += read.signed();
      times[s] = time;
      // Gaps count as they are, up to 10 s; a clock that went back adds one snapshot.
      var step = s === 0 ? 0 : times[s] - times[s - 1];
      clock[s] = s === 0 ? 0 : clock[s - 1] + (step > 0 && step <= 10000 ? step : 100);
    }
    var players = header.players.map(function (info) {
      var k = read.varint();
      var p = { slot: info.slot, name: info.name, nameAsSent: info.nameAsSent, team: info.team,
                snap: new Uint32Array(k), x: new Int32Array(k), y: new Int32Array(k), z: new Int32Array(k),
                yaw: new Uint8Array(k), pitch: new Uint8Array(k), dead: new Uint8Array(k),
                sampleTeam: new Uint8Array(k), weapon: null, client: null };
      var i, last = 0;
      for (i = 0; i < k; ++i) { last += read.varint(); p.snap[i] = last; }
      [p.x, p.y].forEach(function (column) {
        var before = 0, previous = 0;
        for (var j = 0; j < k; ++j) {
          var predicted = j >= 2 ? 2 * previous - before : previous;
          var value = predicted + read.signed();
          column[j] = value;
          before = previous;
          previous = value;
        }
      });
      last = 0;
      for (i = 0; i < k; ++i) { last += read.signed(); p.z[i] = last; }
      [p.yaw, p.pitch].forEach(function (column) {
        var deltas = read.take(k), turns = 0;
        for (var j = 0; j < k; ++j) { turns = (turns + deltas[j]) & 255; column[j] = turns; }
      });
      var states = read.take(k);
      for (i = 0; i < k; ++i) { p.dead[i] = states[i] & 1; p.sampleTeam[i] = states[i] >> 1; }
      p.weapon = read.take(k).slice();
      p.client = read.take(k).slice();
      return p;
    });
    var plan = header.plan;
    plan.floors.forEach(function (floor) { floor.cells = read.take(plan.width * plan.height).slice(); });
    var bySlot = {};
    players.forEach(function (p) { bySlot[p.slot] = p; });
    return { header: header, times: times, clock: clock, players: players, bySlot: bySlot, plan: plan,
             kills: header.kills.map(function (k) {
               return { snap: k[0], attacker: k[1], victim: k[2], means: k[3],
                        meansName: header.means[String(k[3])] || "means " + k[3] };
             }),
             hits: header.hits };
  }

  // The last index of a sorted array at or below `value`, -1 when none.
  function lastAtOrBelow(array, value) {
    var low = 0, high = array.length - 1, found = -1;
    while (low <= high) {
      var middle = (low + high) >> 1;
      if (array[middle] <= value) { found = middle; low = middle + 1; } else high = middle - 1;
    }
    return found;
  }

  function degrees(turns) {
    return (turns > 127 ? turns - 256 : turns) * 360 / 256;
  }

  function clockText(ms) {
    var seconds = Math.floor(ms / 1000);
    var minutes = Math.floor(seconds / 60);
    seconds %= 60;
    return minutes + ":" + (seconds < 10 ? "0" : "") + seconds;
  }

  // ---- the viewer ---------------------------------------------------------------------------

  function Viewer(root, replay, index) {
    var self = this;
    this.root = root;
    this.replay = replay;
    this.index = index;
    this.snapshot = 0;
    this.time = 0;
    this.playing = false;
    this.speed = 1;
    this.follow = null;
    this.floor = -1;  // all floors
    this.trails = false;
    this.now = function () { return performance.now(); };
    this.lastNow = null;
    this.lastDrawMs = 0;
    this.markers = [];
    this.frame = null;

    root.textContent = "";
    root.classList.add("ready");
    var header = replay.header;
    if (header.error !== null) {
      root.appendChild(element("p", "error rp-error",
        "This demo stopped with an error: " + header.error + " The replay goes up to it."));
    }
    if (!header.complete)
      root.appendChild(element("p", "note", "The track was cut at its limit: the replay ends before the demo."));

    var bar = element("div", "rp-bar");
    this.playButton = element("button", "rp-play", "Play");
    this.playButton.type = "button";
    this.playButton.addEventListener("click", function () { self.toggle(); });
    bar.appendChild(this.playButton);
    this.clockLabel = element("span", "rp-clock", "0:00");
    bar.appendChild(this.clockLabel);
    var speedLabel = element("label", "rp-field", "Speed ");
    this.speedSelect = element("select", "rp-speed");
    speeds.forEach(function (speed) {
      var option = element("option", "", speed + "\u00d7");
      option.value = String(speed);
      if (speed === 1) option.selected = true;
      self.speedSelect.appendChild(option);
    });
    this.speedSelect.addEventListener("change", function () { self.setSpeed(Number(self.speedSelect.value)); });
    speedLabel.appendChild(this.speedSelect);
    bar.appendChild(speedLabel);
    var followLabel = element("label", "rp-field", "Follow ");
    this.followSelect = element("select", "rp-follow-select");
    var nobody = element("option", "", "nobody");
    nobody.value = "";
    this.followSelect.appendChild(nobody);
    replay.players.forEach(function (p) {
      var option = element("option", "", p.name || "slot " + p.slot);
      option.value = String(p.slot);
      self.followSelect.appendChild(option);
    });
    this.followSelect.addEventListener("change", function () {
      self.setFollow(self.followSelect.value === "" ? null : Number(self.followSelect.value));
    });
    followLabel.appendChild(this.followSelect);
    bar.appendChild(followLabel);
    if (replay.plan.floors.length > 1) {
      var floorLabel = element("label", "rp-field", "Floor ");
      this.floorSelect = element("select", "rp-floor");
      var all = element("option", "", "all");
      all.value = "-1";
      this.floorSelect.appendChild(all);
      replay.plan.floors.forEach(function (floor, i) {
        var option = element("option", "", String(i + 1) + " (z " + floor.zLow + "\u2013" + floor.zHigh + ")");
        option.value = String(i);
        self.floorSelect.appendChild(option);
      });
      this.floorSelect.addEventListener("change", function () {
        self.floor = Number(self.floorSelect.value);
        self.draw();
      });
      floorLabel.appendChild(this.floorSelect);
      bar.appendChild(floorLabel);
    }
    var trailsLabel = element("label", "rp-field");
    this.trailsBox = element("input");
    this.trailsBox.type = "checkbox";
    this.trailsBox.addEventListener("change", function () { self.trails = self.trailsBox.checked; self.draw(); });
    trailsLabel.appendChild(this.trailsBox);
    trailsLabel.appendChild(document.createTextNode(" trails"));
    bar.appendChild(trailsLabel);
    root.appendChild(bar);

    var stage = element("div", "rp-stage");
    this.canvas = element("canvas", "rp-canvas");
    this.canvas.setAttribute("role", "img");
    this.canvas.setAttribute("aria-label", "Top-down replay of the match" + (header.map ? " on " + header.map : ""));
    this.canvas.tabIndex = 0;
    stage.appendChild(this.canvas);
    var side = element("div", "rp-side");
    this.followPanel = element("div", "rp-figures");
    this.followPanel.hidden = true;
    side.appendChild(this.followPanel);
    side.appendChild(element("h4", "", "Kills"));
    this.feed = element("ol", "rp-feed");
    side.appendChild(this.feed);
    stage.appendChild(side);
    root.appendChild(stage);

    var timeline = element("div", "rp-timeline");
    this.scrubber = element("input", "rp-scrub");
    this.scrubber.type = "range";
    this.scrubber.min = "0";
    this.scrubber.max = String(Math.max(0, replay.times.length - 1));
    this.scrubber.step = "1";
    this.scrubber.value = "0";
    this.scrubber.setAttribute("aria-label", "Time in the match");
    this.scrubber.addEventListener("input", function () { self.seekSnapshot(Number(self.scrubber.value)); });
    timeline.appendChild(this.scrubber);
    var marks = element("div", "rp-marks");
    var total = replay.clock.length ? replay.clock[replay.clock.length - 1] : 0;
    replay.kills.forEach(function (kill, i) {
      var mark = element("button", "rp-mark");
      mark.type = "button";
      mark.style.left = (total > 0 ? replay.clock[kill.snap] / total * 100 : 0) + "%";
      mark.title = self.killText(kill);
      mark.setAttribute("aria-label", "Kill at " + clockText(replay.clock[kill.snap]) + ": " + self.killText(kill));
      mark.addEventListener("click", function () { self.seekKill(i); });
      marks.appendChild(mark);
    });
    timeline.appendChild(marks);
    root.appendChild(timeline);
    root.appendChild(element("p", "note rp-help",
      "Space plays and pauses, \u2190 \u2192 go 5 s, , and . step a snapshot; drag to pan, wheel or pinch to zoom, double-click to fit."));

    this.prepareFloors();
    this.fit();
    this.bindView();
    root.addEventListener("pointerdown", function () { hook.active = self; });
    root.addEventListener("focusin", function () { hook.active = self; });
    this.resizeObserver = new ResizeObserver(function () { self.resize(); });
    this.resizeObserver.observe(this.canvas);
    this.resize();
    this.seekSnapshot(0);
  }

  Viewer.prototype.killText = function (kill) {
    return this.nameOf(kill.attacker) + " [" + kill.meansName + "] " + this.nameOf(kill.victim);
  };

  Viewer.prototype.nameOf = function (slot) {
    var p = this.replay.bySlot[slot];
    return p ? (p.name || "slot " + slot) : slot === -1 ? "world" : "slot " + slot;
  };

  // Each floor's cells as an image, one pixel per cell, and its walls as a path of the
  // edges between a floor cell and one that is not, in world units.
  Viewer.prototype.prepareFloors = function () {
    var plan = this.replay.plan;
    this.floorImages = plan.floors.map(function (floor, f) {
      var image = document.createElement("canvas");
      image.width = Math.max(1, plan.width);
      image.height = Math.max(1, plan.height);
      var context = image.getContext("2d");
      var pixels = context.createImageData(image.width, image.height);
      var colour = floorColours[f % floorColours.length];
      var r = parseInt(colour.slice(1, 3), 16), g = parseInt(colour.slice(3, 5), 16), b = parseInt(colour.slice(5, 7), 16);
      var walls = new Path2D();
      for (var y = 0; y < plan.height; ++y) {
        for (var x = 0; x < plan.width; ++x) {
          if (!floor.cells[y * plan.width + x]) continue;
          // Image rows go down, map rows go up: row 0 of the image is the top of the map.
          var at = ((plan.height - 1 - y) * image.width + x) * 4;
          pixels.data[at] = r; pixels.data[at + 1] = g; pixels.data[at + 2] = b; pixels.data[at + 3] = 255;
          var wx = (plan.originX + x) * plan.cell, wy = (plan.originY + y) * plan.cell, c = plan.cell;
          if (x === 0 || !floor.cells[y * plan.width + x - 1]) { walls.moveTo(wx, wy); walls.lineTo(wx, wy + c); }
          if (x === plan.width - 1 || !floor.cells[y * plan.width + x + 1]) { walls.moveTo(wx + c, wy); walls.lineTo(wx + c, wy + c); }
          if (y === 0 || !floor.cells[(y - 1) * plan.width + x]) { walls.moveTo(wx, wy); walls.lineTo(wx + c, wy); }
          if (y === plan.height - 1 || !floor.cells[(y + 1) * plan.width + x]) { walls.moveTo(wx, wy + c); walls.lineTo(wx + c, wy + c); }
        }
      }
      context.putImageData(pixels, 0, 0);
      return { image: image, walls: walls };
    });
  };

  // The view: world (x, y) to canvas pixels (CSS): centre, scale, y up.
  Viewer.prototype.fit = function () {
    var plan = this.replay.plan, minX, minY, maxX, maxY;
    if (plan.width > 0) {
      minX = plan.originX * plan.cell; minY = plan.originY * plan.cell;
      maxX = minX + plan.width * plan.cell; maxY = minY + plan.height * plan.cell;
    } else {
      minX = minY = Infinity; maxX = maxY = -Infinity;
      this.replay.players.forEach(function (p) {
        for (var i = 0; i < p.x.length; ++i) {
          minX = Math.min(minX, p.x[i]); maxX = Math.max(maxX, p.x[i]);
          minY = Math.min(minY, p.y[i]); maxY = Math.max(maxY, p.y[i]);
        }
      });
      if (!isFinite(minX)) { minX = minY = -512; maxX = maxY = 512; }
    }
    this.view = { cx: (minX + maxX) / 2, cy: (minY + maxY) / 2, span: Math.max(maxX - minX, maxY - minY, 256) * 1.05 };
    this.freeCamera = false;
  };

  Viewer.prototype.scale = function () {
    return Math.min(this.width, this.height) / this.view.span;
  };

  Viewer.prototype.toScreen = function (x, y) {
    var s = this.scale();
    return [(x - this.view.cx) * s + this.width / 2, (this.view.cy - y) * s + this.height / 2];
  };

  Viewer.prototype.bindView = function () {
    var self = this, canvas = this.canvas, pointers = {}, pinch = null;
    canvas.addEventListener("wheel", function (event) {
      event.preventDefault();
      self.zoomAt(event.offsetX, event.offsetY, Math.exp(-event.deltaY * 0.0015));
    }, { passive: false });
    canvas.addEventListener("dblclick", function () { self.fit(); self.draw(); });
    canvas.addEventListener("pointerdown", function (event) {
      canvas.setPointerCapture(event.pointerId);
      pointers[event.pointerId] = [event.offsetX, event.offsetY];
      pinch = null;
    });
    canvas.addEventListener("pointermove", function (event) {
      var last = pointers[event.pointerId];
      if (!last) return;
      var ids = Object.keys(pointers);
      if (ids.length === 1) {
        self.panBy(event.offsetX - last[0], event.offsetY - last[1]);
      } else if (ids.length === 2) {
        var other = pointers[ids[0] === String(event.pointerId) ? ids[1] : ids[0]];
        var distance = Math.hypot(event.offsetX - other[0], event.offsetY - other[1]);
        if (pinch !== null && pinch > 0) self.zoomAt((event.offsetX + other[0]) / 2, (event.offsetY + other[1]) / 2, distance / pinch);
        pinch = distance;
      }
      pointers[event.pointerId] = [event.offsetX, event.offsetY];
    });
    var release = function (event) { delete pointers[event.pointerId]; pinch = null; };
    canvas.addEventListener("pointerup", release);
    canvas.addEventListener("pointercancel", release);
  };

  Viewer.prototype.panBy = function (dx, dy) {
    var s = this.scale();
    this.view.cx -= dx / s;
    this.view.cy += dy / s;
    this.freeCamera = true;
    this.draw();
  };

  Viewer.prototype.zoomAt = function (px, py, factor) {
    var s = this.scale();
    var wx = (px - this.width / 2) / s + this.view.cx, wy = this.view.cy - (py - this.height / 2) / s;
    this.view.span = Math.min(Math.max(this.view.span / factor, 64), 1e6);
    var t = this.scale();
    this.view.cx = wx - (px - this.width / 2) / t;
    this.view.cy = wy + (py - this.height / 2) / t;
    this.freeCamera = this.follow !== null ? true : this.freeCamera;
    this.draw();
  };

  Viewer.prototype.resize = function () {
    var width = Math.max(1, this.canvas.clientWidth);
    var height = Math.max(1, this.canvas.clientHeight);
    var ratio = window.devicePixelRatio || 1;
    this.width = width;
    this.height = height;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.ratio = ratio;
    this.draw();
  };

  // ---- time ---------------------------------------------------------------------------------

  Viewer.prototype.duration = function () {
    var clock = this.replay.clock;
    return clock.length ? clock[clock.length - 1] : 0;
  };

  Viewer.prototype.seek = function (ms) {
    var clock = this.replay.clock;
    this.time = Math.min(Math.max(ms, 0), this.duration());
    this.snapshot = Math.max(0, lastAtOrBelow(clock, this.time));
    this.scrubber.value = String(this.snapshot);
    this.update();
  };

  Viewer.prototype.seekSnapshot = function (snapshot) {
    var clock = this.replay.clock;
    if (!clock.length) { this.update(); return; }
    snapshot = Math.min(Math.max(snapshot, 0), clock.length - 1);
    this.time = clock[snapshot];
    this.snapshot = snapshot;
    this.scrubber.value = String(snapshot);
    this.update();
  };

  Viewer.prototype.seekKill = function (i) {
    this.pause();
    this.seekSnapshot(this.replay.kills[i].snap);
    this.remember();
  };

  Viewer.prototype.step = function (by) {
    this.pause();
    this.seekSnapshot(this.snapshot + by);
    this.remember();
  };

  Viewer.prototype.toggle = function () {
    if (this.playing) this.pause(); else this.play();
  };

  Viewer.prototype.play = function () {
    if (this.time >= this.duration()) this.seek(0);
    this.playing = true;
    this.playButton.textContent = "Pause";
    this.lastNow = this.now();
    this.schedule();
  };

  Viewer.prototype.pause = function () {
    if (!this.playing) return;
    this.tick();
    this.playing = false;
    this.playButton.textContent = "Play";
    this.remember();
  };

  Viewer.prototype.setSpeed = function (speed) {
    if (this.playing) this.tick();
    this.speed = speed;
    this.speedSelect.value = String(speed);
  };

  // Moves time on by what the clock says passed since the last tick, times the speed.
  Viewer.prototype.tick = function () {
    if (!this.playing) return;
    var now = this.now();
    var passed = Math.max(0, now - this.lastNow);
    this.lastNow = now;
    this.seek(this.time + passed * this.speed);
    if (this.time >= this.duration()) {
      this.playing = false;
      this.playButton.textContent = "Play";
      this.remember();
    }
  };

  Viewer.prototype.schedule = function () {
    var self = this;
    if (this.frame !== null || !this.playing) return;
    this.frame = requestAnimationFrame(function () {
      self.frame = null;
      if (!self.playing || self.manualClock) return;
      self.tick();
      self.schedule();
    });
  };

  Viewer.prototype.setFollow = function (slot) {
    this.follow = slot !== null && this.replay.bySlot[slot] ? slot : null;
    this.followSelect.value = this.follow === null ? "" : String(this.follow);
    this.freeCamera = false;
    if (this.follow === null) this.fit();
    this.update();
    this.remember();
  };

  // The moment and the player followed, in the address (#t=SECONDS&follow=SLOT), for the
  // first replay of the page.
  Viewer.prototype.remember = function () {
    if (this.index !== 0) return;
    var hash = "#t=" + (this.time / 1000).toFixed(1) + (this.follow !== null ? "&follow=" + this.follow : "");
    try {
      history.replaceState(null, "", hash);
    } catch (error) {
      // An address that cannot change (a page in a sandbox): the view still works.
    }
  };

  Viewer.prototype.restore = function () {
    if (this.index !== 0) return;
    var parts = {};
    location.hash.replace(/^#/, "").split("&").forEach(function (pair) {
      var at = pair.indexOf("=");
      if (at > 0) parts[pair.slice(0, at)] = decodeURIComponent(pair.slice(at + 1));
    });
    if (parts.follow !== undefined && /^\d+$/.test(parts.follow)) this.setFollow(Number(parts.follow));
    if (parts.t !== undefined && isFinite(Number(parts.t))) this.seek(Number(parts.t) * 1000);
  };

  // ---- what is drawn --------------------------------------------------------------------------

  // Where a player is at the viewer's time: his sample now (placed between it and the next
  // one when both are there), or his last one (unseen); null before his first.
  Viewer.prototype.placeOf = function (p) {
    var s = this.snapshot;
    var i = lastAtOrBelow(p.snap, s);
    if (i < 0) return null;
    var seen = p.snap[i] === s;
    var x = p.x[i], y = p.y[i];
    if (seen && i + 1 < p.snap.length && p.snap[i + 1] === s + 1 && p.dead[i] === p.dead[i + 1]) {
      var clock = this.replay.clock;
      var span = clock[s + 1] - clock[s];
      var f = span > 0 ? Math.min(Math.max((this.time - clock[s]) / span, 0), 1) : 0;
      x += (p.x[i + 1] - x) * f;
      y += (p.y[i + 1] - y) * f;
    }
    return { sample: i, seen: seen, dead: p.dead[i] === 1, x: x, y: y, z: p.z[i],
             yaw: degrees(p.yaw[i]), team: p.sampleTeam[i] || p.team };
  };

  Viewer.prototype.floorOfZ = function (z) {
    var floors = this.replay.plan.floors, best = -1, distance = Infinity;
    for (var f = 0; f < floors.length; ++f) {
      var d = z < floors[f].zLow ? floors[f].zLow - z : z >= floors[f].zHigh ? z - floors[f].zHigh + 1 : 0;
      if (d < distance) { distance = d; best = f; }
    }
    return best;
  };

  Viewer.prototype.update = function () {
    this.clockLabel.textContent = clockText(this.time) + " / " + clockText(this.duration());
    this.updateFeed();
    this.updateFigures();
    this.draw();
  };

  Viewer.prototype.updateFeed = function () {
    var self = this, kills = this.replay.kills;
    var last = -1;
    for (var i = 0; i < kills.length && kills[i].snap <= this.snapshot; ++i) last = i;
    if (this.feedLast === last) return;
    this.feedLast = last;
    this.feed.textContent = "";
    for (var k = last; k >= 0 && k > last - 8; --k) {
      (function (index) {
        var kill = kills[index];
        var item = element("li");
        var button = element("button", "rp-kill");
        button.type = "button";
        button.appendChild(element("span", "rp-when", clockText(self.replay.clock[kill.snap])));
        var attacker = self.replay.bySlot[kill.attacker], victim = self.replay.bySlot[kill.victim];
        button.appendChild(attacker ? colouredName(attacker.nameAsSent, self.nameOf(kill.attacker)) : element("span", "", self.nameOf(kill.attacker)));
        button.appendChild(element("span", "rp-means", " " + kill.meansName + " "));
        button.appendChild(victim ? colouredName(victim.nameAsSent, self.nameOf(kill.victim)) : element("span", "", self.nameOf(kill.victim)));
        button.addEventListener("click", function () { self.seekKill(index); });
        item.appendChild(button);
        self.feed.appendChild(item);
      })(k);
    }
    if (last < 0) this.feed.appendChild(element("li", "note", "none yet"));
  };

  // The followed player's figures up to now: kills, deaths, damage given and taken.
  Viewer.prototype.updateFigures = function () {
    var slot = this.follow;
    this.followPanel.hidden = slot === null;
    if (slot === null) return;
    var kills = 0, deaths = 0, given = 0, taken = 0, hits = this.replay.hits;
    this.replay.kills.forEach(function (kill) {
      if (kill.snap > this.snapshot) return;
      if (kill.attacker === slot && kill.victim !== slot) ++kills;
      if (kill.victim === slot) ++deaths;
    }, this);
    for (var h = 0; h + 3 < hits.length && hits[h] <= this.snapshot; h += 4) {
      if (hits[h + 1] === slot) given += hits[h + 3];
      if (hits[h + 2] === slot) taken += hits[h + 3];
    }
    var p = this.replay.bySlot[slot];
    this.followPanel.textContent = "";
    var title = element("h4");
    title.appendChild(colouredName(p.nameAsSent, this.nameOf(slot)));
    this.followPanel.appendChild(title);
    var place = this.placeOf(p);
    var rows = [["Kills", kills], ["Deaths", deaths], ["Damage given", given], ["Damage taken", taken],
                ["State", place === null ? "not seen yet" : !place.seen ? "unseen" : place.dead ? "dead" : "alive"]];
    var list = element("dl");
    rows.forEach(function (row) {
      list.appendChild(element("dt", "", row[0]));
      list.appendChild(element("dd", "", String(row[1])));
    });
    this.followPanel.appendChild(list);
  };

  Viewer.prototype.draw = function () {
    if (!this.width) return;
    var started = performance.now();
    var replay = this.replay, context = this.canvas.getContext("2d"), self = this;
    var places = replay.players.map(function (p) { return self.placeOf(p); });
    if (this.follow !== null && !this.freeCamera) {
      var followed = places[replay.players.indexOf(replay.bySlot[this.follow])];
      if (followed) { this.view.cx = followed.x; this.view.cy = followed.y; }
      if (followed && replay.plan.floors.length > 1) {
        this.floor = this.floorOfZ(followed.z);
        this.floorSelect.value = String(this.floor);
      }
    }
    context.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    context.fillStyle = "#101317";
    context.fillRect(0, 0, this.width, this.height);

    // The plan: the floor looked at, or every floor, lowest first.
    var plan = replay.plan, s = this.scale();
    var origin = this.toScreen(plan.originX * plan.cell, (plan.originY + plan.height) * plan.cell);
    context.imageSmoothingEnabled = false;
    this.floorImages.forEach(function (floor, f) {
      if (self.floor >= 0 && f !== self.floor) return;
      context.globalAlpha = 1;
      context.drawImage(floor.image, origin[0], origin[1], plan.width * plan.cell * s, plan.height * plan.cell * s);
    });
    context.save();
    context.translate(this.width / 2, this.height / 2);
    context.scale(s, -s);
    context.translate(-this.view.cx, -this.view.cy);
    context.lineWidth = 1.5 / s;
    context.strokeStyle = "#6d7888";
    this.floorImages.forEach(function (floor, f) {
      if (self.floor >= 0 && f !== self.floor) return;
      context.stroke(floor.walls);
    });
    context.restore();

    // Trails of the last 3 s.
    if (this.trails) {
      replay.players.forEach(function (p, n) {
        var place = places[n];
        if (!place) return;
        context.beginPath();
        var first = true;
        for (var i = place.sample; i >= 0 && replay.clock[p.snap[i]] >= self.time - 3000; --i) {
          var at = self.toScreen(p.x[i], p.y[i]);
          if (first) context.moveTo(at[0], at[1]); else context.lineTo(at[0], at[1]);
          first = false;
        }
        context.strokeStyle = teamColours[place.team] || teamColours[0];
        context.globalAlpha = 0.45;
        context.lineWidth = 2;
        context.stroke();
        context.globalAlpha = 1;
      });
    }

    // Tracers: hits of this snapshot and the one before, from shooter to target.
    var hits = replay.hits;
    context.lineWidth = 1.5;
    for (var h = 0; h + 3 < hits.length; h += 4) {
      if (hits[h] > this.snapshot) break;
      if (hits[h] < this.snapshot - 1) continue;
      var shooter = replay.bySlot[hits[h + 1]], target = replay.bySlot[hits[h + 2]];
      if (!shooter || !target) continue;
      var from = places[replay.players.indexOf(shooter)], to = places[replay.players.indexOf(target)];
      if (!from || !to) continue;
      var a = this.toScreen(from.x, from.y), b = this.toScreen(to.x, to.y);
      context.strokeStyle = hits[h] === this.snapshot ? "rgba(255,230,120,0.95)" : "rgba(255,230,120,0.4)";
      context.beginPath();
      context.moveTo(a[0], a[1]);
      context.lineTo(b[0], b[1]);
      context.stroke();
    }

    // The players: unseen first (faded), then the dead, then the living on top.
    this.markers = [];
    var order = [];
    places.forEach(function (place, n) { if (place) order.push(n); });
    var rank = function (place) { return !place.seen ? 0 : place.dead ? 1 : 2; };
    order.sort(function (m, n) { return rank(places[m]) - rank(places[n]) || m - n; });
    context.font = "12px system-ui, sans-serif";
    context.textBaseline = "middle";
    order.forEach(function (n) {
      var p = replay.players[n], place = places[n];
      var at = self.toScreen(place.x, place.y);
      var otherFloor = self.floor >= 0 && self.floorOfZ(place.z) !== self.floor;
      var kind = !place.seen ? "unseen" : place.dead ? "dead" : "alive";
      context.globalAlpha = kind === "unseen" ? 0.35 : otherFloor ? 0.45 : 1;
      var colour = teamColours[place.team] || teamColours[0];
      context.strokeStyle = colour;
      context.fillStyle = colour;
      if (kind === "dead") {
        context.lineWidth = 2.5;
        context.beginPath();
        context.moveTo(at[0] - 6, at[1] - 6); context.lineTo(at[0] + 6, at[1] + 6);
        context.moveTo(at[0] + 6, at[1] - 6); context.lineTo(at[0] - 6, at[1] + 6);
        context.stroke();
      } else {
        var angle = -place.yaw * Math.PI / 180;  // the screen's y goes down
        context.save();
        context.translate(at[0], at[1]);
        context.rotate(angle);
        context.beginPath();
        context.moveTo(10, 0);
        context.lineTo(-6, 6);
        context.lineTo(-3, 0);
        context.lineTo(-6, -6);
        context.closePath();
        context.fill();
        if (p.slot === self.follow) { context.strokeStyle = "#ffffff"; context.lineWidth = 1.5; context.stroke(); }
        context.restore();
      }
      // The name in its colours, beside the marker.
      var x = at[0] + 11;
      colouredRuns(p.nameAsSent).forEach(function (run) {
        context.fillStyle = run[1] || "#e3e6ea";
        context.fillText(run[0], x, at[1] - 9);
        x += context.measureText(run[0]).width;
      });
      context.globalAlpha = 1;
      self.markers.push({ slot: p.slot, kind: kind, x: at[0], y: at[1], worldX: place.x, worldY: place.y,
                          sample: place.sample });
    });
    this.lastDrawMs = performance.now() - started;
  };

  Viewer.prototype.state = function () {
    return { time: this.time, snapshot: this.snapshot, playing: this.playing, speed: this.speed,
             follow: this.follow, floor: this.floor, duration: this.duration(),
             view: { cx: this.view.cx, cy: this.view.cy, scale: this.scale(), width: this.width, height: this.height },
             markers: this.markers.slice(), lastDrawMs: this.lastDrawMs };
  };

  // ---- start --------------------------------------------------------------------------------

  // Keys go to the replay last touched, or the first; not while typing in a field.
  if (!hook.keysBound) document.addEventListener("keydown", function (event) {
    var viewer = hook.active || hook.viewers[0];
    if (!viewer || event.altKey || event.ctrlKey || event.metaKey) return;
    var target = event.target;
    if (target && (target.tagName === "SELECT" || (target.tagName === "INPUT" && target.type !== "range" && target.type !== "checkbox"))) return;
    if (event.key === " ") { viewer.toggle(); event.preventDefault(); }
    else if (event.key === "ArrowLeft" && target.type !== "range") { viewer.seek(viewer.time - 5000); viewer.remember(); event.preventDefault(); }
    else if (event.key === "ArrowRight" && target.type !== "range") { viewer.seek(viewer.time + 5000); viewer.remember(); event.preventDefault(); }
    else if (event.key === ",") viewer.step(-1);
    else if (event.key === ".") viewer.step(1);
  });
  hook.keysBound = true;

  function start(root, index) {
    root.setAttribute("data-started", "true");
    var inline = root.querySelector("script.replay-data");
    var source = inline ? Promise.resolve(base64Bytes(inline.textContent))
                        : fetch(root.getAttribute("data-src"), { credentials: "same-origin" }).then(function (response) {
                            if (!response.ok) throw new Error("the server answered " + response.status);
                            return response.arrayBuffer();
                          });
    var status = root.querySelector(".rp-status");
    return source.then(inflate).then(function (buffer) {
      var viewer = new Viewer(root, decode(buffer), index);
      hook.viewers[index] = viewer;
      viewer.restore();
      return viewer;
    }).catch(function (error) {
      if (status) status.textContent = "The replay could not be shown: " + String(error && error.message || error);
      root.setAttribute("data-failed", "true");
      throw error;
    });
  }

  // Test hooks: a clock the test moves, and a tick that uses it.
  hook.setClock = function (now) {
    hook.viewers.forEach(function (viewer) {
      viewer.now = now;
      viewer.manualClock = true;
      viewer.lastNow = now();
    });
  };
  hook.decode = decode;
  hook.ready = Promise.all(Array.prototype.map.call(sections, start).map(function (promise) {
    return promise.catch(function () { return null; });
  }));
})();
