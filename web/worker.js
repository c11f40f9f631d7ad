// The worker of the page: plays one demo at a time with the engine and the writers as
// WebAssembly (worker-core.js, put before this script by web/build_page.mjs) and, when
// asked, adds up the parts into the page, the summary and its CSV.
"use strict";
var kettlewickReady = (function () {
  var text = atob(kettlewickWasm);
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return createKettlewickCore({ wasmBinary: bytes }).then(kettlewickApi);
})();

self.onmessage = function (event) {
  var message = event.data;
  kettlewickReady.then(function (kettlewick) {
    if (message.assemble) {
      try {
        self.postMessage(kettlewick.assemble(message.files, message.parts, true));
      } catch (error) {
        self.postMessage({ failure: String(error && error.message || error) });
      }
      return;
    }
    var started = performance.now();
    try {
      var part = kettlewick.playDemo(new Uint8Array(message.bytes), message.name, message.index + 1,
                                     function (bytesRead) {
                                       self.postMessage({ index: message.index, progress: bytesRead });
                                     });
      self.postMessage({ index: message.index, part: part, ms: performance.now() - started });
    } catch (error) {
      self.postMessage({ index: message.index, failure: String(error && error.message || error) });
    }
  }, function (error) {
    // The WebAssembly did not start: every demo given to this worker says so.
    var failure = "the engine could not start: " + String(error && error.message || error);
    self.postMessage(message.assemble ? { failure: failure } : { index: message.index, failure: failure });
  });
};
