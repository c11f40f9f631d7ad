// Writes docs/web-page.png: the built page (build/wasm/site) in headless chromium, 1280
// pixels wide, after examples/match.dem was dropped on it.
//
//   node web/screenshot.mjs [SITE_DIR] [OUTPUT]
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const source = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const [siteDir = join(source, "build/wasm/site"), output = join(source, "docs/web-page.png")] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.KW_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--hide-scrollbars"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1500 } });
  await page.goto(pathToFileURL(join(siteDir, "index.html")).href);
  const base64 = readFileSync(join(source, "examples/match.dem")).toString("base64");
  await page.evaluate((base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "match.dem"));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, base64);
  await page.waitForSelector("body[data-state=done]", { timeout: 60000 });
  await page.screenshot({ path: output });
  console.log(`screenshot: wrote ${output}`);
} finally {
  await browser.close();
}
