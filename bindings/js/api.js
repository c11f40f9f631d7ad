// The calls of the JavaScript module over the WebAssembly exports of bindings/js/core.cpp.
// Kept thin: bytes and names go into the module's memory, the writers' text comes back,
// and a demo that did not play becomes an Error with the engine's message. This file is
// a plain script: bindings/js/build.mjs puts it into the ES module and into the page's
// worker alike.

// The API over a ready module made by createKettlewickCore.
function kettlewickApi(core) {
  "use strict";
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function bytesOf(value, what) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    throw new TypeError(what + " must be a Uint8Array, an ArrayBuffer or a typed array");
  }

  function demoOf(item, index) {
    if (item !== null && typeof item === "object" && "bytes" in item) {
      return { name: item.name === undefined ? "demo " + (index + 1) : String(item.name),
               bytes: bytesOf(item.bytes, "bytes of demo " + (index + 1)) };
    }
    return { name: "demo " + (index + 1), bytes: bytesOf(item, "demo " + (index + 1)) };
  }

  function listOf(demos) {
    if (!Array.isArray(demos)) throw new TypeError("the demos must be an array");
    return demos.map(demoOf);
  }

  // The text the last call left in the module.
  function result() {
    const data = core._kw_result_data();
    return decoder.decode(core.HEAPU8.subarray(data, data + core._kw_result_size()));
  }

  // Calls f with the bytes and the name copied into the module's memory, freed after.
  function withDemo(bytes, name, f) {
    const nameBytes = encoder.encode(name);
    const data = core._malloc(Math.max(bytes.length, 1));
    const text = core._malloc(Math.max(nameBytes.length, 1));
    try {
      core.HEAPU8.set(bytes, data);
      core.HEAPU8.set(nameBytes, text);
      return f(data, bytes.length, text, nameBytes.length);
    } finally {
      core._free(text);
      core._free(data);
    }
  }

  // The track the last play kept, copied out of the module's memory, which gives it back.
  const trackColumns = [["snapshotTimes", Int32Array], ["snapshotFirstSample", Uint32Array],
    ["client", Uint8Array], ["slot", Uint8Array], ["team", Uint8Array], ["dead", Uint8Array],
    ["weapon", Uint8Array], ["x", Float32Array], ["y", Float32Array], ["z", Float32Array],
    ["yaw", Float32Array], ["pitch", Float32Array]];
  function takeTrack() {
    const track = {};
    trackColumns.forEach(([key, Type], column) => {
      const start = core._kw_track_column(column);
      const length = core._kw_track_length(column);
      track[key] = new Type(core.HEAPU8.buffer.slice(start, start + length * Type.BYTES_PER_ELEMENT));
    });
    core._kw_track_names();
    const rest = JSON.parse(result());
    track.names = rest.names;
    track.complete = rest.complete;
    return track;
  }

  function playJson(bytes, options) {
    const events = Boolean(options && options.events);
    const withTrack = Boolean(options && options.track);
    const name = options && options.name !== undefined ? String(options.name) : "";
    const demo = bytesOf(bytes, "the demo");
    const status = withDemo(demo, name, (data, size, text, textSize) =>
      core._kw_play_json(data, size, text, textSize, events ? 1 : 0, withTrack ? 1 : 0));
    const text = result();
    return { text, played: status === 0, track: withTrack ? takeTrack() : undefined };
  }

  // Plays one demo for a page or a summary: its line of `json`, its part of the summary,
  // its section of the page (numbered `number`) or its error.
  function playDemo(bytes, name, number, onProgress) {
    core.onProgress = onProgress;
    try {
      withDemo(bytes, name, (data, size, text, textSize) =>
        core._kw_play_demo(data, size, text, textSize, number, onProgress ? 1 : 0));
    } finally {
      core.onProgress = undefined;
    }
    return JSON.parse(result());
  }

  // What kettlewick-stats writes for demos played by playDemo, given in the order named:
  // {summaryJson, summaryCsv (per weapon when asked), page (when asked)}.
  function assemble(files, parts, page, weapons) {
    const request = encoder.encode(JSON.stringify({
      page: Boolean(page),
      weapons: Boolean(weapons),
      demos: files.map((file, i) => ({ file: file, error: parts[i].error, section: parts[i].section || null })),
      // A part without its sums is a demo whose worker failed outside the engine.
      summaries: parts.filter((part) => part.summary).map((part) => part.summary),
    }));
    const data = core._malloc(Math.max(request.length, 1));
    let status;
    try {
      core.HEAPU8.set(request, data);
      status = core._kw_assemble(data, request.length);
    } finally {
      core._free(data);
    }
    if (status !== 0) throw new Error(result());
    return JSON.parse(result());
  }

  function play(bytes, options) {
    const outcome = playJson(bytes, options);
    const document = JSON.parse(outcome.text);
    if (!outcome.played) {
      const error = new Error(document.error);
      error.document = document;
      if (outcome.track) error.track = outcome.track;
      throw error;
    }
    if (outcome.track) document.track = outcome.track;
    return document;
  }

  // Plays each demo; with `sections` each gets its section of the page (number i + 1).
  function playAll(demos, sections) {
    const list = listOf(demos);
    return { files: list.map((d) => d.name),
             parts: list.map((d, i) => playDemo(d.bytes, d.name, sections ? i + 1 : 0)) };
  }

  function summary(demos) {
    const played = playAll(demos, false);
    return JSON.parse(assemble(played.files, played.parts, false).summaryJson);
  }

  function summaryCsv(demos, options) {
    const played = playAll(demos, false);
    return assemble(played.files, played.parts, false, options && options.weapons).summaryCsv;
  }

  function html(demos) {
    const played = playAll(demos, true);
    return assemble(played.files, played.parts, true).page;
  }

  function reportPolicy() {
    core._kw_report_policy();
    return result();
  }

  return { play, playJson: (bytes, options) => playJson(bytes, options).text, summary, summaryCsv,
           html, playDemo, assemble, reportPolicy };
}
