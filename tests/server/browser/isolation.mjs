// Cross-gallery isolation in headless Chromium, against a running
// galleryserver that holds two galleries: a real one built by albumtool
// (ACCOUNT/GALLERY) and a hostile page of another account (HOSTILE), which
// tries to read the real gallery with fetch, to script a frame of it and to
// use storage, and writes what it managed into its title.
//
// Checks: the hostile page is refused all three; the real gallery, served
// under the same sandbox, still opens its viewer, steps, keeps its history,
// offers its download, goes full screen and runs its slideshow, without a
// script error.
//
// usage: node isolation.mjs BASE_URL GALLERY_PATH HOSTILE_PATH
// Exit status 0 when every check passed, 1 when one failed, 77 when the
// browser or the npm packages are missing.
let launchBrowser;
try {
  const tools = await import("../../gallery/browser/browser.mjs");
  tools.chromiumPath();
  launchBrowser = tools.launchBrowser;
} catch (error) {
  console.log(`SKIP: ${error.message} (run scripts/install-deps.sh)`);
  process.exit(77);
}

const [base, galleryPath, hostilePath] = process.argv.slice(2);
let failed = 0;
function check(what, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || detail === undefined ? "" : ": " + JSON.stringify(detail)}`);
  if (!ok) failed += 1;
}

async function waitFor(page, predicate, timeout = 8000) {
  try {
    await page.waitForFunction(predicate, { timeout });
    return true;
  } catch {
    return false;
  }
}

const browser = await launchBrowser();
try {
  // The hostile gallery of another account.
  const hostile = await browser.newPage();
  await hostile.goto(base + hostilePath, { waitUntil: "load" });
  await waitFor(hostile, () => document.title.startsWith("{"));
  const tried = JSON.parse((await hostile.title()) || "{}");
  check("another gallery cannot read this one with fetch", tried.fetch === "blocked", tried);
  check("another gallery cannot script a frame of this one", tried.frame === "blocked", tried);
  check("a gallery has no storage shared with others", tried.storage === "blocked", tried);
  await hostile.close();

  // The real gallery under the same policy.
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  await page.setViewport({ width: 1366, height: 768 });
  const response = await page.goto(base + galleryPath, { waitUntil: "load" });
  check("the gallery is served sandboxed",
        (response.headers()["content-security-policy"] || "").startsWith("sandbox allow-scripts"), response.headers());
  await waitFor(page, () => document.querySelector(".tile-link"));
  const startHistory = await page.evaluate(() => history.length);
  await page.click(".tile-link[data-index='0']");
  check("a tile opens the viewer", await waitFor(page, () => !document.querySelector(".viewer").hidden));
  await page.click(".viewer .nav.next");
  check("the viewer steps", await waitFor(page, () => document.querySelector(".position").textContent.startsWith("2 /")));
  const state = await page.evaluate(() => ({ history: history.length, hash: location.hash }));
  check("the viewer adds one history entry", state.history === startHistory + 1 && state.hash === "#2", state);
  const download = await page.$eval(".viewer a[download]", (link) => link.getAttribute("href")).catch(() => null);
  check("the viewer offers the picture for download", typeof download === "string" && download.length > 0, download);

  const fullscreenShown = await page.$eval(".viewer .tool.fullscreen", (button) => !button.hidden);
  check("the full-screen button is offered", fullscreenShown);
  await page.click(".viewer .tool.fullscreen");
  check("full screen opens", await waitFor(page, () => Boolean(document.fullscreenElement)));
  await page.click(".viewer .tool.fullscreen");
  await waitFor(page, () => !document.fullscreenElement);

  await page.click(".viewer .tool.play");
  check("the slideshow moves on", await waitFor(page, () => document.querySelector(".position").textContent.startsWith("3 /"), 9000));
  await page.click(".viewer .tool.play");

  await page.goBack();
  check("Back leaves the viewer", await waitFor(page, () => document.querySelector(".viewer").hidden));
  check("no script errors in the sandboxed gallery", errors.length === 0, errors);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
