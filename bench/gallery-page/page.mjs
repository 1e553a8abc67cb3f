// Loads the start page of a built gallery in headless Chromium over a
// throttled link and reports, per template and screen, the bytes the page
// transferred and the time until the screen stopped changing (visually
// complete: the first screencast frame from which on every frame equals the
// last one). See run.sh.
import { launchBrowser, desktop, phone, visitEveryTemplate } from "../../tests/gallery/browser/browser.mjs";

const [gallery, program, work, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const links = {
  desktop: { latency: 20, downloadThroughput: (40e6 / 8), uploadThroughput: (10e6 / 8), offline: false },
  phone: { latency: 70, downloadThroughput: (9e6 / 8), uploadThroughput: (2e6 / 8), offline: false },
};

async function measure(browser, url, screen, link) {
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

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await launchBrowser(work);
try {
  await visitEveryTemplate(gallery, program, work, { desktop, phone }, async (template, screenName, screen, url) => {
    const results = [];
    for (let run = 0; run < runs; ++run) results.push(await measure(browser, url, screen, links[screenName]));
    const kb = median(results.map((r) => r.bytes)) / 1024;
    const seconds = median(results.map((r) => r.visuallyComplete));
    console.log(`${template.padEnd(6)} ${screenName.padEnd(8)} ${kb.toFixed(1).padStart(7)} KB in ` +
                `${String(results[0].requests).padStart(3)} requests, visually complete ${seconds.toFixed(2)} s`);
  });
} finally {
  await browser.close();
}
