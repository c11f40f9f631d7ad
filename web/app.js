// The page that plays dropped demos. Each demo plays in a Web Worker (the engine and the
// writers as WebAssembly: the text of the script #kw-core, then kettlewickWorkerSource,
// which web/build_page.mjs puts before this script), so the page never waits on one; when
// all are done, a worker writes the page, the JSON Lines and the summary CSV of
// kettlewick-stats for them, and the report is shown here. `?demo=URL` (same origin)
// plays the demo at that address here, with the engine of #kw-core: a page opened for one
// demo has nothing else to do meanwhile, and so its report is there for whatever waits on
// this page's own work (a headless browser that dumps the page once it is idle does not
// wait on workers).
"use strict";
(function () {
  var progressList = document.getElementById("progress");
  var status = document.getElementById("status");
  var report = document.getElementById("report");
  var saves = document.getElementById("saves");
  var workerUrl = null;
  var batch = 0;          // the batch shown; a newer drop replaces an older one
  var saved = null;       // {page, jsonLines, summaryCsv, names}

  function startWorker() {
    if (workerUrl === null)
      workerUrl = URL.createObjectURL(new Blob([document.getElementById("kw-core").textContent, "\n",
                                                kettlewickWorkerSource], { type: "text/javascript" }));
    return new Worker(workerUrl);
  }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function megabytes(bytes) {
    return (bytes / 1048576).toFixed(bytes < 1048576 ? 2 : 1) + " MB";
  }

  // A row of the progress list per demo: name, bar, state.
  function progressRow(name, size) {
    var row = element("li");
    row.appendChild(element("span", "file", name));
    var bar = element("progress");
    bar.max = Math.max(size, 1);
    bar.value = 0;
    row.appendChild(bar);
    var state = element("span", "note", "waiting (" + megabytes(size) + ")");
    row.appendChild(state);
    progressList.appendChild(row);
    return { row: row, bar: bar, state: state };
  }

  // Plays the demos ([{name, bytes}] in order) on a few workers, then assembles the page.
  function playAll(demos) {
    var mine = ++batch;
    progressList.textContent = "";
    saves.hidden = true;
    status.textContent = "Playing " + demos.length + " demo" + (demos.length === 1 ? "" : "s") + "…";
    var rows = demos.map(function (demo) { return progressRow(demo.name, demo.bytes.byteLength); });
    var parts = new Array(demos.length);
    var next = 0, done = 0;
    var count = Math.max(1, Math.min(demos.length, navigator.hardwareConcurrency || 2, 4));
    var workers = [];
    var started = performance.now();

    function finish() {
      var assembler = workers[0];
      assembler.onmessage = function (event) {
        workers.forEach(function (worker) { worker.terminate(); });
        if (mine !== batch) return;
        if (event.data.failure) {
          status.textContent = "The report could not be written: " + event.data.failure;
          return;
        }
        show(event.data, demos, parts, performance.now() - started);
      };
      assembler.postMessage({ assemble: true, files: demos.map(function (d) { return d.name; }), parts: parts });
    }

    function give(worker) {
      if (next >= demos.length) return;
      var index = next++;
      rows[index].state.textContent = "playing";
      var bytes = demos[index].bytes;
      demos[index].bytes = null;  // handed over to the worker
      worker.postMessage({ index: index, name: demos[index].name, bytes: bytes }, [bytes]);
    }

    function received(worker, event) {
      var message = event.data;
      if (mine !== batch) return;
      var row = rows[message.index];
      if (message.progress !== undefined) {
        row.bar.value = message.progress;
        return;
      }
      var part = message.part;
      if (message.failure) part = { error: message.failure, summary: null, document: null };
      parts[message.index] = part;
      row.bar.value = row.bar.max;
      if (part.error === null) {
        row.state.textContent = "played in " + Math.round(message.ms) + " ms";
      } else {
        row.state.textContent = "";
        row.state.className = "error";
        row.state.textContent = part.error;
      }
      ++done;
      if (done === demos.length) finish(); else give(worker);
    }

    for (var i = 0; i < count; ++i) {
      var worker = startWorker();
      worker.onmessage = received.bind(null, worker);
      worker.onerror = function (event) {
        event.preventDefault();
        status.textContent = "A worker failed: " + event.message;
      };
      workers.push(worker);
      give(worker);
    }
  }

  // Shows the page a worker wrote: its main part, its style sheet already here, its script
  // run again over the new tables (both allowed by their hashes in this page's policy).
  function show(written, demos, parts, ms) {
    var page = new DOMParser().parseFromString(written.page, "text/html");
    var main = page.querySelector("main");
    report.textContent = "";
    while (main.firstChild) report.appendChild(document.adoptNode(main.firstChild));
    document.title = page.title;
    var source = page.querySelector("script");
    if (source) {
      var script = document.createElement("script");
      script.textContent = source.textContent;
      document.body.appendChild(script);
      script.remove();
    }
    saved = {
      page: written.page,
      jsonLines: parts.map(function (part) { return part.document === null ? "" : part.document + "\n"; }).join(""),
      summaryCsv: written.summaryCsv,
      names: demos.map(function (d) { return d.name; })
    };
    var failed = parts.filter(function (part) { return part.error !== null; }).length;
    status.textContent = (demos.length - failed) + " played, " + failed + " failed, in " +
      (ms / 1000).toFixed(1) + " s.";
    saves.hidden = false;
    document.body.setAttribute("data-state", "done");
  }

  // Plays one demo on this page's thread and shows its report.
  function playHere(demo) {
    var mine = ++batch;
    progressList.textContent = "";
    var row = progressRow(demo.name, demo.bytes.byteLength);
    row.state.textContent = "playing";
    status.textContent = "Playing " + demo.name + "…";
    var text = atob(kettlewickWasm);
    var wasm = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) wasm[i] = text.charCodeAt(i);
    return createKettlewickCore({ wasmBinary: wasm }).then(function (core) {
      var kettlewick = kettlewickApi(core);
      var started = performance.now();
      var part = kettlewick.playDemo(new Uint8Array(demo.bytes), demo.name, 1);
      var written = kettlewick.assemble([demo.name], [part], true);
      if (mine !== batch) return;
      row.bar.value = row.bar.max;
      if (part.error === null) {
        row.state.textContent = "played in " + Math.round(performance.now() - started) + " ms";
      } else {
        row.state.className = "error";
        row.state.textContent = part.error;
      }
      show(written, [demo], [part], performance.now() - started);
    });
  }

  function baseName() {
    return saved.names.length === 1 ? saved.names[0].replace(/\.[^.]*$/, "") : "report";
  }

  function save(text, type, name) {
    var url = URL.createObjectURL(new Blob([text], { type: type }));
    var link = element("a");
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  document.getElementById("save-page").addEventListener("click", function () {
    save(saved.page, "text/html", baseName() + ".html");
  });
  document.getElementById("save-json").addEventListener("click", function () {
    save(saved.jsonLines, "application/jsonl", baseName() + ".jsonl");
  });
  document.getElementById("save-csv").addEventListener("click", function () {
    save(saved.summaryCsv, "text/csv", baseName() + ".csv");
  });

  // Reads the files (in the order given) and plays them.
  function playFiles(files) {
    if (files.length === 0) return;
    var list = Array.prototype.slice.call(files);
    Promise.all(list.map(function (file) { return file.arrayBuffer(); })).then(function (buffers) {
      playAll(list.map(function (file, i) { return { name: file.name, bytes: buffers[i] }; }));
    }, function (error) {
      status.textContent = "The files could not be read: " + error.message;
    });
  }

  var pick = document.getElementById("pick");
  pick.addEventListener("change", function () {
    playFiles(pick.files);
    pick.value = "";
  });
  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (event.relatedTarget === null) document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (event.dataTransfer) playFiles(event.dataTransfer.files);
  });

  // ?demo=URL: a demo of this site, named by the last part of its path.
  var named = new URLSearchParams(location.search).get("demo");
  if (named) {
    var url;
    try { url = new URL(named, location.href); } catch (error) { url = null; }
    if (url === null || url.origin !== location.origin || location.origin === "null") {
      status.textContent = "?demo= must name a demo on this site: " + named;
    } else {
      var name = decodeURIComponent(url.pathname.split("/").pop() || "demo");
      status.textContent = "Loading " + name + "…";
      fetch(url.href, { credentials: "same-origin" }).then(function (response) {
        if (!response.ok) throw new Error("HTTP " + response.status);
        return response.arrayBuffer();
      }).then(function (bytes) {
        return playHere({ name: name, bytes: bytes });
      }).then(null, function (error) {
        status.textContent = "The demo could not be loaded: " + name + ": " + error.message;
      });
    }
  }
})();
