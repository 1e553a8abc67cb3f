// Screenshots of a built gallery in every template, on a desktop and a phone
// screen, in light and dark: the page, and the viewer on one picture.
//
// usage: node screenshots.mjs GALLERY PROGRAM_FOLDER OUT_FOLDER [ITEM]
// Writes OUT_FOLDER/<template>-<screen>-<scheme>-<page|viewer>.jpg.
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, desktop, phone, galleryWithTemplate, templates } from "./browser.mjs";
import { pathToFileURL } from "node:url";

const [gallery, program, out, itemText] = process.argv.slice(2);
const item = Number(itemText || 1);
mkdirSync(out, { recursive: true });
const browser = await launchBrowser(out);
try {
  for (const template of templates) {
    const folder = galleryWithTemplate(gallery, program, template, join(out, `gallery-${template}`));
    const url = pathToFileURL(join(folder, "index.html")).href;
    // Phone shots at twice the size of the layout keep the files small enough for the repository.
    for (const [screenName, screen] of Object.entries({ desktop, phone: { ...phone, deviceScaleFactor: 2 } })) {
      for (const scheme of ["light", "dark"]) {
        const page = await browser.newPage();
        await page.setViewport(screen);
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
        for (const [view, hash] of [["page", ""], ["viewer", `#${item}`]]) {
          await page.goto(url + hash, { waitUntil: "load" });
          // The first tiles load before the others: wait until every picture on screen is there.
          await page.waitForFunction(() => Array.from(document.querySelectorAll(".tile-picture, .media img.picture"))
            .filter((img) => img.getBoundingClientRect().top < innerHeight && img.offsetParent !== null)
            .every((img) => img.complete && img.naturalWidth > 0), { timeout: 20000 }).catch(() => {});
          // Lazy pictures out of sight never decode: only those on screen are waited for.
          await page.evaluate(() => Promise.race([new Promise((done) => setTimeout(done, 5000)), Promise.all(
            Array.from(document.images)
              .filter((img) => img.getBoundingClientRect().top < innerHeight && img.getAttribute("src") && img.loading !== "lazy")
              .map((img) => img.decode().catch(() => {})))]));
          await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
          const name = `${template.toLowerCase()}-${screenName}-${scheme}-${view}.jpg`;
          await page.screenshot({ path: join(out, name), type: "jpeg", quality: 84 });
        }
        await page.close();
      }
    }
    rmSync(folder, { recursive: true, force: true });
  }
} finally {
  await browser.close();
}
