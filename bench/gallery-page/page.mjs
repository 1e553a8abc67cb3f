// The gallery page benchmark (see run.sh), per template, over HTTP:
//   - the start page over a throttled link: bytes and time to visually
//     complete (the first screencast frame from which on every frame equals
//     the last one);
//   - viewing 10 photos: the picture bytes loaded from opening the first
//     photo to the tenth, stepping with the arrow key and waiting for each,
//     on a 1366x768 desktop and a 390x844 phone at 3 device pixels per pixel;
//   - Lighthouse 12, mobile and desktop: performance, accessibility, best
//     practices and LCP.
// Every album is measured in both templates: the generated one (12 MP
// photos and 4 movies) and one of real photographs; a gallery another
// program made of the same photographs (a static folder) is measured beside
// them, in the same run. The galleries are served by galleryserver, as a
// published gallery is.
//
// usage: node page.mjs WORK RUNS GALLERYSERVER ALBUM...
//   ALBUM: NAME=GALLERY_FOLDER=PROGRAM_FOLDER (built by albumtool), or
//          NAME=FOLDER (a static gallery, served as it is)
import lighthouse from "lighthouse";
import desktopConfig from "lighthouse/core/config/desktop-config.js";
import { spawn } from "node:child_process";
import { cpSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, desktop, phone, galleryWithTemplate, templates } from "../../tests/gallery/browser/browser.mjs";

const [work, runsText, serverBinary, ...albumArguments] = process.argv.slice(2);
const runs = Number(runsText || 3);
// The sites to measure: each album in each template, and the static galleries.
const sites = albumArguments.flatMap((argument) => {
  const [name, folder, program] = argument.split("=");
  if (!program) return [{ name, path: `bench/${name}/`, publish: (target) => cpSync(folder, target, { recursive: true }) }];
  return templates.map((template) => ({ name: `${name} ${template}`, template, path: `bench/${name}-${template}/`,
                                        publish: (target) => galleryWithTemplate(folder, program, template, target) }));
});
const links = {
  desktop: { latency: 20, downloadThroughput: (40e6 / 8), uploadThroughput: (10e6 / 8), offline: false },
  phone: { latency: 70, downloadThroughput: (9e6 / 8), uploadThroughput: (2e6 / 8), offline: false },
};
const goals = { tenPhotosMB: 4, phoneTenPhotosMB: 1.5, firstViewKB: 250, mobilePerformance: 98, accessibility: 100,
                bestPractices: 100, mobileLcp: 1.8 };

// Starts galleryserver on a free port of 127.0.0.1 with its data in `data`.
async function startGalleryServer(data) {
  const config = join(work, "galleryserver.conf");
  writeFileSync(config, `listen_address = 127.0.0.1\nport = 0\ndata_folder = ${data}\n`);
  const child = spawn(serverBinary, ["--config", config], { stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    let said = "";
    const read = (chunk) => {
      said += chunk;
      const found = /listening on port (\d+)/.exec(said);
      if (found) resolve(Number(found[1]));
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.on("exit", (code) => reject(new Error(`galleryserver ended (${code}): ${said}`)));
  });
  return { url: `http://127.0.0.1:${port}/`, stop: () => child.kill("SIGTERM") };
}

// Runs `visit(site, screenName, screen, url)` for every site (of those
// `which` keeps) and screen, each published under its own path.
async function visitEverySite(screens, visit, which = () => true) {
  const data = join(work, "galleryserver");
  rmSync(data, { recursive: true, force: true });
  mkdirSync(join(data, "public", "bench"), { recursive: true });
  for (const site of sites) site.publish(join(data, "public", site.path));
  const server = await startGalleryServer(data);
  try {
    for (const site of sites.filter(which)) {
      for (const [screenName, screen] of Object.entries(screens)) await visit(site, screenName, screen, server.url + site.path);
    }
  } finally {
    server.stop();
  }
}

async function startPage(browser, url, screen, link) {
  const page = await browser.newPage();
  await page.setViewport(screen);
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  await session.send("Network.setCacheDisabled", { cacheDisabled: true });
  await session.send("Network.emulateNetworkConditions", link);
  let bytes = 0, requests = 0;
  session.on("Network.loadingFinished", (event) => { bytes += event.encodedDataLength; requests += 1; });
  const frames = [];
  session.on("Page.screencastFrame", (frame) => {
    frames.push({ time: frame.metadata.timestamp, data: frame.data });
    session.send("Page.screencastFrameAck", { sessionId: frame.sessionId }).catch(() => {});
  });
  await session.send("Page.startScreencast", { format: "png", everyNthFrame: 1 });
  await page.goto("about:blank");
  const start = Date.now() / 1000;
  await page.goto(url, { waitUntil: "networkidle0" });
  await new Promise((done) => setTimeout(done, 1000));
  await session.send("Page.stopScreencast");
  const last = frames[frames.length - 1].data;
  let settled = frames.length - 1;
  while (settled > 0 && frames[settled - 1].data === last) settled -= 1;
  await page.close();
  return { bytes, requests, visuallyComplete: Math.max(0, frames[settled].time - start) };
}

// The picture bytes of opening the first photo and stepping on to the tenth.
async function tenPhotos(browser, url, screen) {
  const page = await browser.newPage();
  await page.setViewport(screen);
  await page.goto(url, { waitUntil: "networkidle0" });
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  const urls = new Map();
  let bytes = 0;
  session.on("Network.responseReceived", (event) => urls.set(event.requestId, event.response.url));
  session.on("Network.loadingFinished", (event) => {
    if (/\.jpe?g$/i.test(urls.get(event.requestId) || "")) bytes += event.encodedDataLength;
  });
  const shown = () => document.querySelector(".media img.picture:not(.pending)")?.complete;
  const first = await page.evaluate(() => galleryData.objects.findIndex((object) => !object.movie) + 1);
  await page.evaluate((n) => { location.hash = "#" + n; }, first);
  await page.waitForFunction(shown, { timeout: 60000 });
  let photos = 1;
  while (photos < 10) {
    await page.keyboard.press("ArrowRight");
    const isPhoto = await page.evaluate(() => !galleryData.objects[Number(location.hash.slice(1)) - 1].movie);
    if (!isPhoto) continue;
    await page.waitForFunction(shown, { timeout: 60000 });
    photos += 1;
  }
  await new Promise((done) => setTimeout(done, 500));
  await page.close();
  return bytes;
}

async function lighthouseRun(browser, url, formFactor) {
  const port = Number(new URL(browser.wsEndpoint()).port);
  const flags = { port, output: "json", logLevel: "error", onlyCategories: ["performance", "accessibility", "best-practices"] };
  const { lhr } = await lighthouse(url, flags, formFactor === "desktop" ? desktopConfig : undefined);
  const score = (name) => Math.round(lhr.categories[name].score * 100);
  return { performance: score("performance"), accessibility: score("accessibility"), bestPractices: score("best-practices"),
           lcp: lhr.audits["largest-contentful-paint"].numericValue / 1000 };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mark = (ok) => (ok ? "ok " : "MISS");

const browser = await launchBrowser(work);
try {
  const width = Math.max(...sites.map((site) => site.name.length));
  console.log(`Start page (throttled link; goal on a phone at most ${goals.firstViewKB} KB):`);
  await visitEverySite({ desktop, phone }, async (site, screenName, screen, url) => {
    const results = [];
    for (let run = 0; run < runs; ++run) results.push(await startPage(browser, url, screen, links[screenName]));
    const kb = median(results.map((r) => r.bytes)) / 1024;
    const seconds = median(results.map((r) => r.visuallyComplete));
    console.log(`  ${site.name.padEnd(width)} ${screenName.padEnd(8)} ${kb.toFixed(1).padStart(7)} KB in ` +
                `${String(results[0].requests).padStart(3)} requests, visually complete ${seconds.toFixed(2)} s` +
                (screenName === "phone" && site.template ? `  ${mark(kb <= goals.firstViewKB)}` : ""));
  });

  console.log(`Viewing 10 photos (picture bytes; goals at most ${goals.tenPhotosMB} MB, ` +
              `${goals.phoneTenPhotosMB} MB on a phone):`);
  await visitEverySite({ desktop, phone }, async (site, screenName, screen, url) => {
    const mb = (await tenPhotos(browser, url, screen)) / 1e6;
    const goal = screenName === "phone" ? goals.phoneTenPhotosMB : goals.tenPhotosMB;
    console.log(`  ${site.name.padEnd(width)} ${screenName.padEnd(8)} ${mb.toFixed(2).padStart(6)} MB  ${mark(mb <= goal)}`);
  }, (site) => site.template);

  console.log(`Lighthouse (median of ${runs}; goals: mobile performance >= ${goals.mobilePerformance}, ` +
              `accessibility and best practices ${goals.accessibility}, mobile LCP <= ${goals.mobileLcp} s):`);
  await visitEverySite({ mobile: phone, desktop }, async (site, formFactor, screen, url) => {
    const results = [];
    for (let run = 0; run < runs; ++run) results.push(await lighthouseRun(browser, url, formFactor));
    const pick = (key) => median(results.map((r) => r[key]));
    const result = { performance: pick("performance"), accessibility: pick("accessibility"),
                     bestPractices: pick("bestPractices"), lcp: pick("lcp") };
    const mobile = formFactor === "mobile";
    const met = result.accessibility >= goals.accessibility && result.bestPractices >= goals.bestPractices &&
                (!mobile || (result.performance >= goals.mobilePerformance && result.lcp <= goals.mobileLcp));
    console.log(`  ${site.name.padEnd(width)} ${formFactor.padEnd(8)} performance ${String(result.performance).padStart(3)}` +
                `, accessibility ${result.accessibility}, best practices ${result.bestPractices}, ` +
                `LCP ${result.lcp.toFixed(2)} s (runs: ${results.map((r) => r.lcp.toFixed(2)).join(" ")})` +
                (site.template ? `  ${mark(met)}` : ""));
  });
} finally {
  await browser.close();
}
