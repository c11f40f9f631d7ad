// Writes the page that plays dropped demos as one file, index.html, that needs nothing but
// itself: served by any static server or opened from disk. Its first script is the engine
// and the writers (WebAssembly embedded as base64); the workers start from a blob: URL of
// that script's text and worker.js, since a page opened from disk may load no file. The report's style sheet
// and script come from the writers themselves, and the Content-Security-Policy allows
// exactly those and the page's own by their SHA-256.
//
//   node build_page.mjs JS_DIR VERSION OUTPUT_DIR
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [jsDir, version, outputDir] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const source = (name) => readFileSync(join(here, name), "utf8");
const { html } = await import(pathToFileURL(join(jsDir, "kettlewick.mjs")).href);

// The report page of no demos: its style sheet and script, as every report has them.
const reportPage = html([]);
const between = (text, open, close) => {
  const start = text.indexOf(open);
  if (start < 0) throw new Error(`the report page has no ${open}`);
  return text.slice(start + open.length, text.indexOf(close, start + open.length));
};
const reportStyle = between(reportPage, "<style>", "</style>");
const reportScript = between(reportPage, "<script>", "</script>");

const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
// The engine and the writers (glue, WebAssembly as base64, api.js) run as a script of the
// page, which plays a demo named by ?demo= itself, and are the start of the workers' code.
const coreScript = readFileSync(join(jsDir, "worker-core.js"), "utf8");
// In a string literal "<\/" is "</": the script element cannot end inside the worker's code.
const appScript = `var kettlewickWorkerSource = ${JSON.stringify(source("worker.js")).replaceAll("</", "<\\/")};\n` +
                  source("app.js");
const appStyle = source("app.css");
for (const [name, text] of [["worker-core.js", coreScript], ["app.js", appScript], ["app.css", appStyle]]) {
  if (/<\/(script|style)/i.test(text)) throw new Error(`${name} must not hold an end tag`);
}
const policy = [
  "default-src 'none'",
  `script-src ${hash(coreScript)} ${hash(appScript)} ${hash(reportScript)} 'wasm-unsafe-eval'`,
  `style-src ${hash(reportStyle)} ${hash(appStyle)}`,
  "worker-src blob:",
  "connect-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

const page = source("index.html")
  .replace("@POLICY@", () => policy)
  .replace("@VERSION@", () => version)
  .replace("@REPORT_STYLE@", () => reportStyle)
  .replace("@APP_STYLE@", () => appStyle)
  .replace("@CORE_SCRIPT@", () => coreScript)
  .replace("@APP_SCRIPT@", () => appScript);
mkdirSync(outputDir, { recursive: true });
writeFileSync(join(outputDir, "index.html"), page);
