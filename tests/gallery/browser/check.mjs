// The browser check: builds a generated album into a gallery and tries it in
// headless Chromium as a visitor would, in every template, on a desktop and
// on a touch phone: controls that take a tap in their centre, the whole large
// picture within reach, one step per swipe, focus that stays in the viewer
// and comes back to its tile, one Back to leave the viewer, right-to-left
// captions, a grid that fills the screen with sharp tiles, a picture that
// fills the screen, is sharp and never much bigger than it needs, a
// placeholder at once and "Picture N of M" for screen readers on every step,
// the bytes of stepping through 10 photos, a slideshow that never shows an
// empty frame on a slow link, every movie playing from its web video in its
// own shape (opened from disk too) or saying why not, no console errors, no
// failed requests, and no serious accessibility faults.
//
// usage: node check.mjs PROGRAM_FOLDER [WORK_FOLDER]
// Exit status 0 when every check passed, 1 when one failed, 77 when the
// browser or the npm packages are missing (scripts/install-deps.sh adds them).
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(import.meta.url);
let browserTools;
try {
  browserTools = await import("./browser.mjs");
  browserTools.chromiumPath();
} catch (error) {
  console.log(`SKIP: ${error.message} (run scripts/install-deps.sh)`);
  process.exit(77);
}
const { launchBrowser, buildGallery, visitEveryTemplate, templates, desktop, phone } = browserTools;
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const [programFolder, workArgument] = process.argv.slice(2);
if (!programFolder || !existsSync(join(programFolder, "albumtool"))) {
  console.error("usage: node check.mjs PROGRAM_FOLDER [WORK_FOLDER]");
  process.exit(2);
}
const work = workArgument || mkdtempSync(join(tmpdir(), "gallery-browser-"));

// The album: 16 items of 4 MP (so that pictures have a display copy), 2 rows
// of 5 configured; item 2 is a wide panorama, item 3 an H.264 movie browsers
// play as it is, item 6 an MJPEG movie whose picture they cannot show, items
// 10 and 11 an AVI and an MPEG-1 movie they do not play at all, item 12 a
// portrait phone movie; item 7 has a right-to-left caption.
const itemCount = 16;
const { gallery, program } = buildGallery({ programFolder, work, count: itemCount, rows: 2, cols: 5, quick: true,
                                            megapixels: 4 });
const panorama = 2, playableMovie = 3, framelessMovie = 6, rightToLeft = 7, portraitMovie = 12;
const movies = { [playableMovie]: "02.mov", [framelessMovie]: "05.mov", 10: "09.avi", 11: "10.mpg", [portraitMovie]: "11.mp4" };

let passed = 0, failed = 0;
function check(name, condition, detail) {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL ${name}${detail === undefined ? "" : ": " + JSON.stringify(detail)}`);
  }
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

async function openPage(browser, url, screen) {
  const page = await browser.newPage();
  await page.setViewport(screen);
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push("console: " + message.text()); });
  page.on("pageerror", (error) => problems.push("script error: " + error.message));
  page.on("requestfailed", (request) => {
    // A movie the viewer left while it loaded is cancelled on purpose.
    if (request.failure()?.errorText !== "net::ERR_ABORTED") problems.push("request failed: " + request.url());
  });
  page.on("response", (response) => { if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`); });
  await page.goto(url, { waitUntil: "networkidle0" });
  return { page, problems };
}

async function waitFor(page, fn, arg, timeout = 8000) {
  try {
    await page.waitForFunction(fn, { timeout }, arg);
    return true;
  } catch {
    return false;
  }
}

async function viewerState(page) {
  return page.evaluate(() => {
    const viewer = document.querySelector(".viewer");
    return { open: !viewer.hidden, position: document.querySelector(".position").textContent, hash: location.hash,
             history: history.length };
  });
}

// Every visible control takes a click at its centre.
async function blockedControls(page, selector) {
  return page.evaluate((selector) => Array.from(document.querySelectorAll(selector))
    .filter((node) => node.offsetParent !== null && !node.hidden)
    .filter((node) => {
      node.scrollIntoView({ block: "center" });
      const box = node.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return !hit || !(hit === node || node.contains(hit));
    })
    .map((node) => node.getAttribute("aria-label") || node.className), selector);
}

async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`);
  });
}

async function rect(page, selector) {
  return page.$eval(selector, (node) => {
    const box = node.getBoundingClientRect();
    return { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height };
  });
}

async function drag(page, from, by) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 5; ++step) await page.mouse.move(from.x + (by.x * step) / 5, from.y + (by.y * step) / 5);
  await page.mouse.up();
}

async function swipe(session, from, to) {
  const point = (x, y) => [{ x, y, id: 1 }];
  await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: point(from.x, from.y) });
  for (let step = 1; step <= 6; ++step) {
    const x = from.x + ((to.x - from.x) * step) / 6, y = from.y + ((to.y - from.y) * step) / 6;
    await session.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: point(x, y) });
  }
  await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// The real pixel size of a picture file (an <img> with srcset reports its
// size divided by the density it was chosen for).
async function realSizes(page, urls) {
  return page.evaluate((urls) => Promise.all(urls.map((url) => new Promise((done) => {
    const img = new Image();
    img.onload = () => done({ url, width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => done({ url, width: 0, height: 0 });
    img.src = url;
  }))), urls);
}

// Tiles whose picture has fewer pixels than the device pixels they cover
// (up to 2 per CSS pixel), cropped ones on both sides; a tile may stretch its
// copy by a fifth rather than take one of four times its pixels.
async function blurredTiles(page) {
  await page.evaluate(() => Promise.all(Array.from(document.querySelectorAll(".tile-picture"))
    .filter((img) => img.getBoundingClientRect().top < innerHeight).map((img) => img.decode().catch(() => {}))));
  const tiles = await page.$$eval(".tile-picture", (imgs) => imgs
    .filter((img) => img.currentSrc && img.getBoundingClientRect().top < innerHeight)
    .map((img) => ({ url: img.currentSrc, box: img.getBoundingClientRect().toJSON(),
                     cover: getComputedStyle(img).objectFit === "cover", ratio: Math.min(2, devicePixelRatio),
                     biggest: Math.max(...Object.values(galleryData.objects[Number(img.closest("a").dataset.index)].sizes ||
                                                        { none: [0] }).map((size) => size[0])) })));
  const sizes = await realSizes(page, tiles.map((tile) => tile.url));
  return tiles.map((tile, index) => ({ ...tile, real: sizes[index] })).filter((tile) => {
    const { width, height } = tile.real;
    if (width >= tile.biggest) return false;  // the biggest copy the item has
    const needWidth = tile.box.width * tile.ratio / 1.2 - 1, needHeight = tile.box.height * tile.ratio / 1.2 - 1;
    return tile.cover ? width < needWidth || height < needHeight : width < needWidth && height < needHeight;
  }).map((tile) => ({ url: tile.url.split("/").slice(-2).join("/"), box: tile.box.width, real: tile.real }));
}

// Tiles whose copy is bigger than the medium one and has more than about
// twice the device pixels they cover (counted at up to 2 per CSS pixel)
// across, and tiles that took a display or large copy bigger than the tile
// box although they need no more than twice the medium size.
async function oversizedTiles(page) {
  const tiles = await page.$$eval(".tile-picture", (imgs) => imgs
    .filter((img) => img.currentSrc && img.getBoundingClientRect().top < innerHeight)
    .map((img) => ({ url: img.currentSrc, box: img.getBoundingClientRect().toJSON(),
                     cover: getComputedStyle(img).objectFit === "cover", ratio: Math.min(2, devicePixelRatio),
                     medium: galleryData.objects[Number(img.closest("a").dataset.index)].sizes.medium })));
  const sizes = await realSizes(page, tiles.map((tile) => tile.url));
  return tiles.map((tile, index) => {
    const real = sizes[index], folder = tile.url.split("/").slice(-2, -1)[0];
    const across = [real.width / (tile.box.width * tile.ratio), real.height / (tile.box.height * tile.ratio)];
    const over = tile.cover ? Math.min(...across) : Math.max(...across);
    const withinTwiceMedium = tile.box.width * tile.ratio <= 2 * tile.medium[0] + 1 &&
                              tile.box.height * tile.ratio <= 2 * tile.medium[1] + 1;
    const biggerThanTileBox = (folder === "d" || folder === "f") && (real.width > 800 || real.height > 600);
    return { url: tile.url.split("/").slice(-2).join("/"), folder, over, withinTwiceMedium, biggerThanTileBox };
  }).filter((tile) => (tile.folder !== "p" && tile.folder !== "w" && tile.over > 2.05) ||
                      (tile.withinTwiceMedium && tile.biggerThanTileBox));
}

// The first screen first: the page's own text before any picture, and the
// tiles that paint the largest pictures on the first screen (up to three)
// requested before every other picture.
async function checkFirstScreenOrder(label, browser, url, screen) {
  const page = await browser.newPage();
  await page.setViewport(screen);
  const requests = [];
  page.on("request", (request) => requests.push(new URL(request.url()).pathname.split("/").slice(-2).join("/")));
  await page.goto(url, { waitUntil: "networkidle0" });
  await waitFor(page, () => Array.from(document.querySelectorAll(".tile-picture"))
    .filter((img) => img.getBoundingClientRect().top < innerHeight).every((img) => img.complete && img.naturalWidth > 0));
  const first = await page.evaluate(() => {
    const gallery = GalleryModel.galleryOf(galleryData), items = GalleryModel.itemsOf(galleryData);
    const tiles = Array.from(document.querySelectorAll(".tile-picture"))
      .filter((img) => img.getBoundingClientRect().top < innerHeight)
      .map((img) => {
        const box = img.parentNode;
        return { url: img.getAttribute("src"), high: img.getAttribute("fetchpriority") === "high",
                 painted: GalleryModel.paintedArea(items[Number(img.closest("a").dataset.index)], gallery, box.clientWidth,
                                                   box.clientHeight, getComputedStyle(img).objectFit === "cover") };
      });
    const high = tiles.filter((tile) => tile.high);
    const smallestHigh = Math.min(...high.map((tile) => tile.painted));
    const largerOther = tiles.filter((tile) => !tile.high && tile.painted > smallestHigh + 1);
    return { high: high.map((tile) => tile.url), largerOther: largerOther.map((tile) => tile.url), count: tiles.length };
  });
  const pictures = requests.filter((path) => /^[pwtd]\/[^/]+\.jpe?g$/i.test(path));
  const firstPicture = requests.findIndex((path) => /^[pwtd]\/[^/]+\.jpe?g$/i.test(path));
  const text = ["galdata.js", "viewer.js", "style.css"].map((name) => requests.findIndex((path) => path.endsWith(name)));
  check(`${label}: the page's own text is requested before any picture`,
        text.every((at) => at >= 0 && at < firstPicture), { text, firstPicture });
  check(`${label}: the first tiles are those that paint the largest pictures on the first screen`,
        first.high.length === Math.min(3, first.count) && first.largerOther.length === 0, first);
  check(`${label}: they are requested before every other picture`,
        pictures.slice(0, first.high.length).sort().join() === first.high.slice().sort().join(),
        { requested: pictures.slice(0, 6), high: first.high });
  await page.close();
}

// A 2x desktop: large tiles take the tile copy, sharp, and never a display copy they do not need.
async function checkTileCopies(label, browser, url) {
  const { page, problems } = await openPage(browser, url, { ...desktop, deviceScaleFactor: 2 });
  await waitFor(page, () => Array.from(document.querySelectorAll(".tile-picture"))
    .filter((img) => img.getBoundingClientRect().top < innerHeight).every((img) => img.complete && img.naturalWidth > 0));
  // Tiles needing more than the medium copy stretched by a fifth, and no
  // more than the tile copy has, show the tile copy.
  const needing = await page.$$eval(".tile-picture", (imgs) => imgs.filter((img) => img.currentSrc).map((img) => {
    const sizes = galleryData.objects[Number(img.closest("a").dataset.index)].sizes;
    const box = img.parentNode, ratio = Math.min(2, devicePixelRatio), cover = getComputedStyle(img).objectFit === "cover";
    const across = (size) => [size[0] / (box.clientWidth * ratio), size[1] / (box.clientHeight * ratio)];
    const share = (size) => (cover ? Math.min(...across(size)) : Math.max(...across(size)));
    return { url: img.currentSrc.split("/").slice(-2).join("/"), needsTile: sizes.tile[0] > 0 &&
             share(sizes.medium) * 1.2 < 1 && share(sizes.tile) >= 1 };
  }).filter((tile) => tile.needsTile));
  const notTile = needing.filter((tile) => !tile.url.startsWith("t/"));
  check(`${label} 2x: tiles that need more than the medium copy take the tile copy`,
        (label.startsWith("Paper") || needing.length > 0) && notTile.length === 0, { needing: needing.length, notTile });
  const blurred = await blurredTiles(page);
  check(`${label} 2x: tiles are sharp on the device's pixels`, blurred.length === 0, blurred);
  const oversized = await oversizedTiles(page);
  check(`${label} 2x: tiles take no copy much bigger than they need`, oversized.length === 0, oversized);
  check(`${label} 2x: no console errors and no failed requests`, problems.length === 0, problems);
  await page.close();
}

async function checkPage(label, page, screen) {
  check(`${label}: title from the album name`, (await page.title()) === "Coast and islands", await page.title());
  check(`${label}: the page language is set`, await page.evaluate(() => document.documentElement.lang === "en"));
  const favicon = await page.evaluate(async () => (await fetch(document.querySelector("link[rel=icon]").href)).status);
  check(`${label}: the favicon is there`, favicon === 200, favicon);
  const firstView = await page.evaluate(() => {
    const tiles = Array.from(document.querySelectorAll(".tile")).map((tile) => tile.getBoundingClientRect());
    const firstRow = tiles.filter((box) => Math.abs(box.top - tiles[0].top) < 2).length;
    const whole = tiles.filter((box) => box.top >= 0 && box.bottom <= innerHeight && box.right <= innerWidth).length;
    const title = document.querySelector(".title");
    const lines = Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight));
    return { firstRow, whole, lines, items: tiles.length };
  });
  if (screen === phone) {
    check(`${label}: 2 or 3 tiles a row on a phone`, firstView.firstRow >= 2 && firstView.firstRow <= 3, firstView);
  } else {
    check(`${label}: the first view shows at least 12 whole items`, firstView.whole >= Math.min(12, firstView.items), firstView);
  }
  check(`${label}: the album title fits on one line`, firstView.lines === 1, firstView);
  // The largest tiles load first and the others after them: in the end every
  // tile on the first screen has its picture.
  check(`${label}: every tile on the first screen shows its picture`, await waitFor(page, () =>
    Array.from(document.querySelectorAll(".tile-picture")).filter((img) => img.getBoundingClientRect().top < innerHeight)
      .every((img) => img.currentSrc && img.complete && img.naturalWidth > 0)));
  const blurred = await blurredTiles(page);
  check(`${label}: tiles are sharp on the device's pixels`, blurred.length === 0, blurred);
  const oversized = await oversizedTiles(page);
  check(`${label}: tiles take no copy much bigger than they need`, oversized.length === 0, oversized);
  const movieTiles = await page.$$eval(".tile.movie .tile-picture", (imgs) => imgs.map((img) => img.alt));
  check(`${label}: movie tiles are announced as movies`,
        movieTiles.length > 0 && movieTiles.every((alt) => /^Movie/.test(alt)), movieTiles);
  const badgeSpills = await page.$$eval(".movie-mark", (marks) => marks.filter((mark) => {
    const box = mark.getBoundingClientRect(), tile = mark.closest(".tile-box").getBoundingClientRect();
    return box.left < tile.left || box.right > tile.right;
  }).length);
  check(`${label}: movie marks inside their tiles`, badgeSpills === 0, badgeSpills);
  check(`${label}: right-to-left caption set to dir=auto`,
        await page.$$eval(".tile-caption", (captions) => captions.every((c) => c.dir === "auto")));
  check(`${label}: tiles and page buttons take a click in their centre`,
        (await blockedControls(page, ".tile-link, .page")).length === 0, await blockedControls(page, ".tile-link, .page"));
  const violations = await axeViolations(page);
  check(`${label}: no serious accessibility faults on the page`, violations.length === 0, violations);
  const lineUp = await page.evaluate(() => {
    const head = document.querySelector(".masthead-inner").getBoundingClientRect();
    const tiles = Array.from(document.querySelectorAll(".tile")).map((tile) => tile.getBoundingClientRect());
    const left = Math.min(...tiles.map((box) => box.left)), right = Math.max(...tiles.map((box) => box.right));
    const centred = getComputedStyle(document.querySelector(".masthead")).textAlign === "center";
    return centred ? (head.left + head.right) / 2 - (left + right) / 2 : head.left - left;
  });
  check(`${label}: the title lines up with the grid`, Math.abs(lineUp) <= 2, lineUp);

  // A new page starts at its top (where a page holds less than the album).
  if (await page.$(".page[aria-label='Page 2']")) {
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.click(".page[aria-label='Page 2']");
    check(`${label}: page 2 opens at its top`, await waitFor(page, () => window.scrollY === 0 && location.hash === "#page-2"));
    await page.click(".page[aria-label='Page 1']");
  }
}

// The shown picture against the window: its share of the largest size its
// shape allows there, whether it has a picture pixel for every device pixel,
// and whether a smaller copy would have done.
async function pictureFit(page) {
  const shown = await page.evaluate(() => {
    const img = document.querySelector(".media img.picture");
    const box = document.querySelector(".media").getBoundingClientRect();
    const aspect = box.width / box.height;
    const fit = innerWidth / innerHeight > aspect ? innerHeight * aspect : innerWidth;
    const data = galleryData.objects[Number(location.hash.slice(1)) - 1];
    return { url: img.currentSrc, width: box.width, ratio: devicePixelRatio, fill: box.width / fit,
             sizes: data.sizes, folder: img.currentSrc.split("/").slice(-2, -1)[0] };
  });
  const [real] = await realSizes(page, [shown.url]);
  const needed = shown.width * shown.ratio;
  const copies = [shown.sizes.medium, shown.sizes.display, shown.sizes.large].filter((size) => size[0] > 0);
  const smallestSharp = copies.find((size) => size[0] >= needed - 0.5) || copies[copies.length - 1];
  return { ...shown, real: real.width, sharp: real.width >= needed - 0.5 || real.width === copies[copies.length - 1][0],
           smallest: real.width === smallestSharp[0] };
}

async function checkViewer(label, page, screen) {
  const startHistory = (await viewerState(page)).history;
  // Open the first picture from its tile by keyboard, then step twice.
  await page.focus(".tile-link[data-index='0']");
  await page.keyboard.press("Enter");
  check(`${label}: Enter on a tile opens the viewer`, await waitFor(page, () => !document.querySelector(".viewer").hidden));
  check(`${label}: viewer controls take a click in their centre`,
        (await blockedControls(page, ".viewer .tool, .viewer .nav")).length === 0,
        await blockedControls(page, ".viewer .tool, .viewer .nav"));
  const violations = await axeViolations(page);
  check(`${label}: no serious accessibility faults in the viewer`, violations.length === 0, violations);
  await waitFor(page, () => document.querySelector(".media img.picture:not(.pending)")?.complete);
  check(`${label}: the live region says where the visitor is`,
        await page.$eval(".viewer [aria-live]", (node) => node.textContent) === `Picture 1 of ${itemCount}`);
  const fit = await pictureFit(page);
  check(`${label}: the picture fills at least 92 % of what the window allows`, fit.fill >= 0.92, fit);
  check(`${label}: the picture is sharp on the device's pixels`, fit.sharp, fit);
  check(`${label}: the picture is the smallest copy that is sharp`, fit.smallest && fit.folder !== "f", fit);
  const captionPlace = await page.evaluate(() => {
    const box = (node) => node.getBoundingClientRect();
    const media = box(document.querySelector(".media")), caption = box(document.querySelector(".viewer-caption"));
    const over = document.querySelector(".stage").classList.contains("caption-over");
    return { over, gap: over ? media.bottom - caption.bottom : caption.top - media.bottom,
             inside: caption.left >= media.left - 1 && caption.right <= media.right + 1 };
  });
  check(`${label}: the caption lies on the picture's lower edge or close under it`,
        captionPlace.over ? Math.abs(captionPlace.gap) <= 1 && captionPlace.inside
                          : captionPlace.gap >= 0 && captionPlace.gap <= 40, captionPlace);

  // Tab goes round the viewer's controls only.
  const escaped = [];
  for (let press = 0; press < 14; ++press) {
    const backwards = press % 5 === 4;
    if (backwards) await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    if (backwards) await page.keyboard.up("Shift");
    if (!(await page.evaluate(() => document.querySelector(".viewer").contains(document.activeElement)))) {
      escaped.push(await page.evaluate(() => document.activeElement.outerHTML.slice(0, 60)));
    }
  }
  check(`${label}: Tab stays in the viewer`, escaped.length === 0, escaped);

  // Enter on "next" keeps the focus on it and moves on by one.
  await page.focus(".viewer .nav.next");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  const afterNext = await viewerState(page);
  check(`${label}: every step is announced`,
        await waitFor(page, () => document.querySelector(".viewer [aria-live]").textContent === "Movie 3 of 16"),
        await page.$eval(".viewer [aria-live]", (node) => node.textContent));
  check(`${label}: Enter on next moves on and keeps the focus there`,
        afterNext.position.startsWith("3 /") && (await page.evaluate(() => document.activeElement.matches(".nav.next"))),
        afterNext);

  // Three pictures seen: one Back leaves the viewer, having added one entry.
  check(`${label}: the viewer adds one history entry`, afterNext.history === startHistory + 1, afterNext);
  await page.goBack();
  check(`${label}: Back leaves the viewer in one step`, await waitFor(page, () => document.querySelector(".viewer").hidden));
  check(`${label}: focus returns to the tile of the last picture`,
        await page.evaluate(() => document.activeElement.matches(".tile-link[data-index='2']")));

  // Esc returns the focus to the tile the viewer was opened from.
  await page.focus(".tile-link[data-index='4']");
  await page.keyboard.press("Enter");
  await waitFor(page, () => !document.querySelector(".viewer").hidden);
  await page.click(".viewer .tool.close");
  check(`${label}: × returns the focus to its tile`,
        await waitFor(page, () => document.activeElement.matches(".tile-link[data-index='4']")));
  await page.focus(".tile-link[data-index='1']");
  await page.keyboard.press("Enter");
  await waitFor(page, () => !document.querySelector(".viewer").hidden);
  await page.keyboard.press("Escape");
  check(`${label}: Esc returns the focus to its tile`,
        await waitFor(page, () => document.activeElement.matches(".tile-link[data-index='1']")));
}

async function checkFullSize(label, page, screen) {
  await page.evaluate((n) => { location.hash = "#" + n; }, panorama);
  await waitFor(page, () => !document.querySelector(".viewer").hidden && document.querySelector(".media img.picture")?.complete);
  if (screen === phone) {
    const picture = await rect(page, ".media img.picture");
    await page.touchscreen.tap(picture.left + picture.width / 2, picture.top + picture.height / 2);
    await pause(500);
    check(`${label}: one tap on the picture does not zoom`,
          !(await page.evaluate(() => document.querySelector(".stage").classList.contains("zoomed"))));
  }
  const fittedWidth = (await rect(page, ".media img.picture")).width;
  await page.click(".viewer .tool.zoom");
  check(`${label}: Full size loads the large picture`,
        await waitFor(page, () => /\/f\/[^/]+$/.test(document.querySelector(".media img.picture").currentSrc) &&
                                  document.querySelector(".media img.picture").complete));
  const stage = await rect(page, ".stage");
  const zoomed = await rect(page, ".media img.picture");
  check(`${label}: Full size is larger than the fitted picture`, zoomed.width > 1.5 * fittedWidth, { fittedWidth, zoomed });
  const oneToOne = await page.evaluate(() => ({ drawn: document.querySelector(".media img.picture").getBoundingClientRect().width *
                                                       devicePixelRatio,
                                                large: galleryData.objects[Number(location.hash.slice(1)) - 1].sizes.large[0] }));
  check(`${label}: Full size is one picture pixel to one device pixel`, Math.abs(oneToOne.drawn - oneToOne.large) <= 1, oneToOne);
  const middle = { x: stage.left + stage.width / 2, y: stage.top + stage.height / 2 };
  await drag(page, middle, { x: 4000, y: 4000 });
  const topLeft = await rect(page, ".media img.picture");
  await drag(page, middle, { x: -4000, y: -4000 });
  await drag(page, middle, { x: -4000, y: -4000 });
  const bottomRight = await rect(page, ".media img.picture");
  check(`${label}: dragging brings the large picture's left and top edges into view`,
        topLeft.left >= stage.left - 1 && topLeft.top >= stage.top - 1, { stage, topLeft });
  check(`${label}: dragging brings its right and bottom edges into view`,
        bottomRight.right <= stage.right + 1 && bottomRight.bottom <= stage.bottom + 1, { stage, bottomRight });
  if (screen === desktop) {
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.wheel({ deltaY: -400 });
    const wheeled = await rect(page, ".media img.picture");
    check(`${label}: the wheel zooms further in`, wheeled.width > zoomed.width * 1.2, { zoomed, wheeled });
  }
  await page.keyboard.press("Escape");
  check(`${label}: Esc leaves Full size first`,
        await waitFor(page, () => !document.querySelector(".stage").classList.contains("zoomed") &&
                                  !document.querySelector(".viewer").hidden));
  if (screen === desktop) {
    // The stage captures the pointer, so the click lands on it: it must still count as the picture's.
    const fitted = await rect(page, ".media img.picture");
    await page.mouse.click(fitted.left + fitted.width / 2, fitted.top + fitted.height / 2);
    check(`${label}: a click on the picture zooms in and leaves the viewer open`,
          await waitFor(page, () => document.querySelector(".stage").classList.contains("zoomed")) &&
            !(await page.$eval(".viewer", (viewer) => viewer.hidden)));
    await page.mouse.click(middle.x, middle.y);
    check(`${label}: a click on the zoomed picture returns to fit, the viewer stays open`,
          await waitFor(page, () => !document.querySelector(".stage").classList.contains("zoomed")) &&
            !(await page.$eval(".viewer", (viewer) => viewer.hidden)));
  }
  if (screen === phone) {
    const session = await page.createCDPSession();
    const fitted = await rect(page, ".media img.picture");
    const c = { x: fitted.left + fitted.width / 2, y: fitted.top + fitted.height / 2 };
    await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: c.x - 20, y: c.y, id: 1 }, { x: c.x + 20, y: c.y, id: 2 }] });
    for (let step = 1; step <= 6; ++step) {
      await session.send("Input.dispatchTouchEvent", { type: "touchMove",
        touchPoints: [{ x: c.x - 20 - step * 15, y: c.y, id: 1 }, { x: c.x + 20 + step * 15, y: c.y, id: 2 }] });
    }
    await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    const pinched = await rect(page, ".media img.picture");
    check(`${label}: pinching zooms in`, pinched.width > fitted.width * 1.5, { fitted, pinched });
    await page.keyboard.press("Escape");
  }
  await page.keyboard.press("Escape");
  await waitFor(page, () => document.querySelector(".viewer").hidden);
}

async function checkSwipe(label, page) {
  await page.evaluate(() => { location.hash = "#1"; });
  await waitFor(page, () => !document.querySelector(".viewer").hidden);
  const before = await viewerState(page);
  const session = await page.createCDPSession();
  await swipe(session, { x: 330, y: 400 }, { x: 60, y: 410 });
  await pause(300);
  const after = await viewerState(page);
  check(`${label}: a swipe moves on by exactly one`, after.position.startsWith("2 /") && after.hash === "#2", after);
  check(`${label}: a swipe adds no history entry`, after.history === before.history, { before, after });
  await swipe(session, { x: 60, y: 400 }, { x: 330, y: 410 });
  await pause(300);
  check(`${label}: a swipe to the right goes back by one`, (await viewerState(page)).position.startsWith("1 /"));
  await page.keyboard.press("Escape");
  await waitFor(page, () => document.querySelector(".viewer").hidden);
}

// Something visible in the viewer: a loaded picture or placeholder that is
// not see-through, or a movie with its still as poster or a frame of its own.
function somethingShown() {
  const video = document.querySelector(".media video");
  if (video) return Boolean(video.poster) || video.readyState >= 2;
  return Array.from(document.querySelectorAll(".media img")).some((img) =>
    img.complete && img.naturalWidth > 0 && getComputedStyle(img).opacity !== "0" && getComputedStyle(img).visibility !== "hidden");
}

// Steps through 10 photos from the first, as a visitor would: every step
// shows a picture at once (the placeholder or the picture), and the picture
// bytes loaded on the way stay far below those of the large copies.
async function checkStepping(label, page) {
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  const requested = new Map(), loaded = [];
  session.on("Network.responseReceived", (event) => requested.set(event.requestId, event.response.url));
  session.on("Network.loadingFinished", (event) => {
    const url = requested.get(event.requestId);
    if (url && /\/[pwtdf]\/[^/]+\.jpe?g$/i.test(url)) loaded.push({ url: url.split("/").slice(-2).join("/"), bytes: event.encodedDataLength });
  });
  await page.evaluate(() => { location.hash = "#1"; });
  await waitFor(page, () => document.querySelector(".media img.picture:not(.pending)")?.complete);
  const photos = [await page.evaluate(() => location.hash.slice(1))];
  const late = [];
  while (photos.length < 10) {
    const before = await page.evaluate(() => location.hash);
    await page.keyboard.press("ArrowRight");
    if ((await page.evaluate(() => location.hash)) === before) break;
    const isPhoto = await page.evaluate(() => !galleryData.objects[Number(location.hash.slice(1)) - 1].movie);
    if (!isPhoto) continue;
    if (!(await waitFor(page, somethingShown, undefined, 150))) late.push(await page.evaluate(() => location.hash));
    await waitFor(page, () => document.querySelector(".media img.picture:not(.pending)")?.complete, undefined, 15000);
    photos.push(await page.evaluate(() => location.hash.slice(1)));
  }
  await new Promise((done) => setTimeout(done, 300));
  await session.detach();
  check(`${label}: stepping reaches 10 photos`, photos.length === 10, photos);
  check(`${label}: every step shows a picture at once`, late.length === 0, late);
  const bytes = loaded.reduce((sum, entry) => sum + entry.bytes, 0);
  const largeBytes = photos.map((n) => statSync(join(gallery, "f", itemFile(Number(n)))).size).reduce((a, b) => a + b, 0);
  // A movie's still is its poster, shown as sharp as a photo: its large copy is only a frame.
  const stills = await page.evaluate(() => galleryData.objects.filter((object) => object.movie).map((object) => "f/" + object.image));
  const large = loaded.filter((entry) => entry.url.startsWith("f/") && !stills.includes(entry.url));
  console.log(`${label}: 10 photos viewed with ${(bytes / 1e6).toFixed(2)} MB of pictures ` +
              `(their large copies: ${(largeBytes / 1e6).toFixed(2)} MB)`);
  check(`${label}: stepping through 10 photos loads no large copy`, large.length === 0, large);
  check(`${label}: stepping through 10 photos costs less than half their large copies`, bytes < largeBytes / 2,
        { bytes, largeBytes });
  await page.keyboard.press("Escape");
  await waitFor(page, () => document.querySelector(".viewer").hidden);
}

function itemFile(n) {
  return String(n - 1).padStart(2, "0") + ".jpg";
}

// On a slow link the slideshow waits for each picture: no frame is ever
// empty, and a picture stays 5 seconds from the moment it is shown.
async function checkSlowSlideshow(browser, url) {
  const page = await browser.newPage();
  await page.setViewport(desktop);
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  await session.send("Network.emulateNetworkConditions",
                     { offline: false, latency: 150, downloadThroughput: 1.5e6 / 8, uploadThroughput: 0.75e6 / 8 });
  await page.goto(url, { waitUntil: "networkidle0" });
  await page.evaluate(() => { location.hash = "#1"; });
  await waitFor(page, () => document.querySelector(".media img.picture:not(.pending)")?.complete, undefined, 20000);
  await page.click(".viewer .tool.play");
  const samples = await page.evaluate(async (somethingShownText) => {
    const shown = new Function("return (" + somethingShownText + ")()");
    const result = { empty: [], steps: [] };
    // When the sharp picture of the item on screen was first seen in place.
    const sharpShown = () => document.querySelector(".media img.picture:not(.pending)")?.complete;
    let last = location.hash, shownAt = performance.now();
    const start = performance.now();
    while (performance.now() - start < 14000) {
      if (!shown()) result.empty.push(location.hash);
      if (location.hash !== last) {
        result.steps.push(shownAt === null ? -1 : Math.round(performance.now() - shownAt));
        last = location.hash;
        shownAt = null;
      }
      if (shownAt === null && sharpShown()) shownAt = performance.now();
      await new Promise((done) => setTimeout(done, 50));
    }
    return result;
  }, somethingShown.toString());
  await page.click(".viewer .tool.play");
  check("slow link: the slideshow moves on", samples.steps.length >= 1, samples);
  check("slow link: the slideshow never shows an empty frame", samples.empty.length === 0, samples);
  check("slow link: each picture stays 5 s from the moment it is shown", samples.steps.every((ms) => ms >= 4900), samples);
  await page.close();
}

// Every movie shows its pictures from its web video, whatever the original
// is, and offers the original file for download, never the Flash video.
async function checkMovies(label, page) {
  for (const [n, original] of Object.entries(movies)) {
    await page.evaluate((n) => { location.hash = "#" + n; }, n);
    check(`${label}: movie ${n} shows its pictures from its web video`,
          await waitFor(page, () => document.querySelector(".media video")?.videoWidth > 0 &&
                                    document.querySelector(".media video").currentSrc.endsWith(".mp4"),
                        undefined, 15000),
          await page.evaluate(() => document.querySelector(".media video")?.currentSrc ?? "no video"));
    const downloads = await page.$$eval(".viewer a[download]", (links) => links.map((link) =>
      ({ href: link.getAttribute("href"), name: link.getAttribute("download") })));
    const extension = original.split(".").pop().toLowerCase();
    check(`${label}: movie ${n} offers the original file under its own name, never the Flash video`,
          downloads.length > 0 && downloads.every((link) => link.href.startsWith(`w/${original}?download=`) &&
            link.href.endsWith(encodeURIComponent(link.name)) && link.name.toLowerCase().endsWith("." + extension) &&
            link.name !== original), downloads);
  }
  // The phone's H.264 MP4 plays in browsers as it is: its copied original is
  // its web video, with no second copy beside it.
  const own = await page.evaluate((n) => {
    const object = galleryData.objects[n - 1];
    return [object.movie, object.webMovie];
  }, portraitMovie);
  check(`${label}: an MP4 browsers play is its own web video`, own[0] === "11.mp4" && own[1] === "11.mp4", own);
  // A portrait phone movie (landscape frames and a rotation) plays upright in
  // a portrait frame of the still's shape.
  await page.evaluate((n) => { location.hash = "#" + n; }, portraitMovie);
  await waitFor(page, () => document.querySelector(".media video")?.videoWidth > 0, undefined, 15000);
  const shape = await page.$eval(".media video", (video) => ({ width: video.videoWidth, height: video.videoHeight }));
  check(`${label}: the portrait phone movie plays upright`, shape.height > shape.width, shape);
  const frame = await rect(page, ".media");
  check(`${label}: a portrait movie plays in a portrait frame`, Math.abs(frame.width / frame.height - 0.75) < 0.02, frame);
  check(`${label}: a movie is announced as one`,
        await page.$eval(".viewer [aria-live]", (node) => node.textContent) === `Movie ${portraitMovie} of ${itemCount}`);
  await page.evaluate((n) => { location.hash = "#" + n; }, rightToLeft);
  check(`${label}: the viewer caption is dir=auto`, await page.$eval(".viewer-caption", (c) => c.dir === "auto"));
  await page.keyboard.press("Escape");
  await waitFor(page, () => document.querySelector(".viewer").hidden);
}

// Plays the movie in the viewer, muted, until it has moved on by a few
// frames (at most 8 s, for a busy machine): whether it reached canplay, its
// picture width, the file it plays and how far it got.
async function playback(page) {
  return page.evaluate(async () => {
    const video = document.querySelector(".media video");
    if (!video) return { error: "no video element" };
    const canPlay = video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA ? Promise.resolve(true) : new Promise((done) => {
      video.addEventListener("canplay", () => done(true), { once: true });
      setTimeout(() => done(false), 10000);
    });
    video.muted = true;
    const played = await video.play().then(() => true, (error) => String(error));
    const reachedCanPlay = await canPlay;
    const startTime = video.currentTime, startFrames = video.getVideoPlaybackQuality().totalVideoFrames;
    const progress = () => ({ seconds: video.currentTime - startTime,
                              frames: video.getVideoPlaybackQuality().totalVideoFrames - startFrames });
    for (let waited = 0; waited < 8000 && !(progress().seconds > 0.3 && progress().frames > 2); waited += 100) {
      await new Promise((done) => setTimeout(done, 100));
    }
    const result = { reachedCanPlay, played, width: video.videoWidth, file: video.currentSrc.split("/").pop(),
                     ...progress() };
    video.pause();
    return result;
  });
}

// Dark mode keeps every text readable, on the page and in the viewer.
async function checkDark(label, page) {
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  const onPage = await axeViolations(page);
  check(`${label} dark: no serious accessibility faults on the page`, onPage.length === 0, onPage);
  await page.evaluate(() => { location.hash = "#1"; });
  await waitFor(page, () => !document.querySelector(".viewer").hidden);
  const inViewer = await axeViolations(page);
  check(`${label} dark: no serious accessibility faults in the viewer`, inViewer.length === 0, inViewer);
  await page.keyboard.press("Escape");
  await waitFor(page, () => document.querySelector(".viewer").hidden);
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
}

async function checkSlideshow(label, page) {
  await page.evaluate(() => { location.hash = "#8"; });
  await waitFor(page, () => !document.querySelector(".viewer").hidden);
  await page.click(".viewer .tool.play");
  check(`${label}: the slideshow moves on after 5 seconds`,
        await waitFor(page, () => document.querySelector(".position").textContent.startsWith("9 /"), undefined, 7000));
  await page.click(".viewer .tool.play");

  // A playing movie holds the slideshow until it stops.
  await page.evaluate((n) => { location.hash = "#" + n; }, playableMovie);
  await waitFor(page, () => document.querySelector(".media video")?.videoWidth > 0, undefined, 15000);
  await page.click(".viewer .tool.play");
  await page.evaluate(() => { const video = document.querySelector(".media video"); video.loop = true; return video.play(); });
  await pause(5800);
  check(`${label}: the slideshow waits while a movie plays`,
        (await page.$eval(".position", (p) => p.textContent)).startsWith(`${playableMovie} /`));
  await page.click(".viewer .tool.play");
  await page.keyboard.press("Escape");
}

const browser = await launchBrowser(work);
try {
  await visitEveryTemplate(gallery, program, work, { desktop, phone }, async (template, screenName, screen, url) => {
    const label = `${template} ${screenName}`;
    const { page, problems } = await openPage(browser, url, screen);
    await checkPage(label, page, screen);
    await checkViewer(label, page, screen);
    await checkFullSize(label, page, screen);
    if (screen === phone) await checkSwipe(label, page);
    await checkMovies(label, page);
    if (screen === desktop) await checkDark(label, page);
    if (screen === desktop && template === "Paper") await checkSlideshow(label, page);
    if (template === "Paper") await checkStepping(label, page);
    if (screen === desktop && template === "Slate") await checkSlowSlideshow(browser, url);
    await checkFirstScreenOrder(label, browser, url, screen);
    if (screen === desktop) await checkTileCopies(label, browser, url);
    await pause(300);
    check(`${label}: no console errors and no failed requests`, problems.length === 0, problems);
    await page.close();
  });

  // Opened from disk, as the build leaves it.
  for (const template of templates) {
    const folder = join(work, `gallery-${template}`);
    const { page, problems } = await openPage(browser, `file://${join(folder, "index.html")}#${panorama}`, desktop);
    check(`${template} from disk: the viewer shows the picture`,
          await waitFor(page, () => document.querySelector(".media img.picture")?.naturalWidth > 0));
    await page.keyboard.press("ArrowRight");
    check(`${template} from disk: the keyboard moves on`,
          await waitFor(page, (n) => location.hash === "#" + (n + 1), panorama));
    for (const n of Object.keys(movies)) {
      await page.evaluate((n) => { location.hash = "#" + n; }, n);
      await waitFor(page, () => document.querySelector(".media video")?.readyState >= 1, undefined, 15000);
      const played = await playback(page);
      check(`${template} from disk: movie ${n} plays its web video (canplay, a picture, frames advancing)`,
            played.reachedCanPlay && played.played === true && played.width > 0 && /\.mp4$/.test(played.file) &&
              played.seconds > 0.3 && played.frames > 2, played);
    }
    check(`${template} from disk: no console errors`, problems.length === 0, problems);
    await page.close();
  }

  // A movie whose web video could not be made falls back to its original;
  // when browsers cannot show that one's picture, a notice says so.
  {
    const noWeb = join(work, "gallery-no-web-video");
    cpSync(join(work, "gallery-Paper"), noWeb, { recursive: true });
    const galdata = join(noWeb, "galdata.js");
    const text = readFileSync(galdata).toString("utf16le");
    const withoutWeb = text.replace(/"webMovie": "05\.mp4"/, '"webMovie": ""');
    check("without a web video: the gallery data names one to remove", withoutWeb !== text);
    writeFileSync(galdata, Buffer.from(withoutWeb, "utf16le"));
    const { page, problems } = await openPage(browser, `file://${join(noWeb, "index.html")}#${framelessMovie}`, desktop);
    check("without a web video: a movie without pictures shows a notice",
          await waitFor(page, () => document.querySelector(".movie-notice") !== null, undefined, 15000));
    const download = await page.$eval(".movie-notice a[download]", (link) => link.getAttribute("href")).catch(() => null);
    check("without a web video: the notice offers the original", download?.startsWith("w/05.mov?download="), download);
    check("without a web video: no console errors", problems.length === 0, problems);
    await page.close();
  }

  // Data written by an older build (no sizes, no display folder) still shows
  // every picture, and Full size still reaches the large one.
  {
    const older = join(work, "gallery-older-data");
    cpSync(join(work, "gallery-Slate"), older, { recursive: true });
    const galdata = join(older, "galdata.js");
    const text = readFileSync(galdata).toString("utf16le");
    const withoutSizes = text.replace(/,\s*"sizes": \{[^}]*\}/g, "").replace(/\s*"display": \{[^}]*\},/, "")
      .replace(/\s*"tile": \{[^}]*\},/, "").replace(/,\s*"original": "[^"]*"/g, "");
    check("older data: the sizes, the display and tile folders and the original names are gone",
          !/"sizes":|"display":|"tile":|"original":/.test(withoutSizes));
    writeFileSync(galdata, Buffer.from(withoutSizes, "utf16le"));
    const { page, problems } = await openPage(browser, `file://${join(older, "index.html")}#1`, desktop);
    check("older data: the viewer shows the picture",
          await waitFor(page, () => document.querySelector(".media img.picture:not(.pending)")?.naturalWidth > 0));
    const tiles = await page.$$eval(".tile-picture", (imgs) => imgs.filter((img) => img.complete && img.naturalWidth > 0).length);
    check("older data: the tiles show their pictures", tiles >= 12, tiles);
    await page.click(".viewer .tool.zoom");
    check("older data: Full size loads the large picture",
          await waitFor(page, () => /\/f\/[^/]+$/.test(document.querySelector(".media img.picture").currentSrc)));
    const large = (await realSizes(page, ["f/00.jpg"]))[0].width;
    check("older data: Full size is one picture pixel to one device pixel once the large picture is known",
          await waitFor(page, (large) => Math.abs(document.querySelector(".media img.picture").getBoundingClientRect().width - large) <= 1, large),
          { large, drawn: await rect(page, ".media img.picture") });
    check("older data: no console errors", problems.length === 0, problems);
    await page.close();
  }

  // An album without items: a friendly line instead of a grid.
  const empty = join(work, "gallery-empty");
  cpSync(join(work, "gallery-Paper"), empty, { recursive: true });
  writeFileSync(join(empty, "galdata.js"), 'var galleryData = {"name": "Nothing yet", "rows": 4, "cols": 3, ' +
    '"haveBigImg": true, "small": {"width": 100, "height": 100}, "medium": {"width": 400, "height": 300}, ' +
    '"large": {"width": 800, "height": 600}, "objects": []};');
  {
    const { page, problems } = await openPage(browser, `file://${join(empty, "index.html")}`, phone);
    const text = await page.$eval("#gallery", (main) => main.innerText);
    check("an empty album: says so", /no pictures yet/.test(text), text);
    check("an empty album: no console errors", problems.length === 0, problems);
    await page.close();
  }

  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  await page.goto(`file://${join(gallery, "index.html")}`);
  const noScript = await page.$eval("body", (body) => body.innerText.trim());
  check("without JavaScript: a friendly line", /turn JavaScript on/.test(noScript), noScript);
  await page.close();
} finally {
  await browser.close();
  if (!workArgument) rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
