// Shared by the browser check, the page benchmark and the screenshot script:
// Debian's Chromium started headless for a machine without network, a static
// server for a gallery folder on 127.0.0.1, and building a gallery from a
// generated album with albumtool.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const here = dirname(fileURLToPath(import.meta.url));

export const desktop = { width: 1366, height: 768, deviceScaleFactor: 1, isMobile: false, hasTouch: false };
export const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

export function chromiumPath() {
  const path = process.env.CHROMIUM || "/usr/bin/chromium";
  if (!existsSync(path)) throw new Error(`${path} is missing: scripts/install-deps.sh installs Debian's chromium`);
  return path;
}

// A fresh profile each time, and nothing that reaches out to the network.
export async function launchBrowser(scratch) {
  const profile = mkdtempSync(join(scratch || tmpdir(), "chromium-profile-"));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: profile,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--no-first-run", "--no-default-browser-check", "--disable-dev-shm-usage", "--mute-audio",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

const contentTypes = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".png": "image/png", ".mov": "video/quicktime",
  ".mp4": "video/mp4", ".flv": "video/x-flv", ".avi": "video/x-msvideo", ".mpg": "video/mpeg",
};

// Serves `folder` on 127.0.0.1 at a free port, with byte ranges for movies.
export async function serveFolder(folder) {
  const base = resolve(folder);
  const server = createServer((request, response) => {
    const path = normalize(join(base, decodeURIComponent(new URL(request.url, "http://x").pathname)));
    const file = path.endsWith(sep) ? join(path, "index.html") : path;
    if (!file.startsWith(base) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    const headers = { "Content-Type": contentTypes[extname(file).toLowerCase()] || "application/octet-stream",
                      "Accept-Ranges": "bytes", "Cache-Control": "no-cache" };
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || "");
    if (range) {
      const start = range[1] ? Number(range[1]) : 0;
      const end = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
      response.writeHead(206, { ...headers, "Content-Range": `bytes ${start}-${end}/${body.length}` });
      response.end(body.subarray(start, end + 1));
      return;
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) };
}

// Makes an album with tests/gallery/browser/make_album.py and builds it with
// albumtool; gives the gallery folder (WORK/out/ToWeb) and the program folder.
// With `photos` (folders of JPEG photographs) the album is made of those.
export function buildGallery({ programFolder, work, count, rows, cols, quick, megapixels, photos }) {
  const args = [join(here, "make_album.py"), programFolder, work, "--count", String(count),
                "--rows", String(rows), "--cols", String(cols)];
  if (quick) args.push("--quick");
  if (megapixels) args.push("--megapixels", String(megapixels));
  if (photos && photos.length) args.push("--photos", ...photos);
  execFileSync("python3", args, { stdio: ["ignore", "inherit", "inherit"] });
  const program = join(work, "program");
  rmSync(join(work, "out"), { recursive: true, force: true });
  try {
    execFileSync(join(programFolder, "albumtool"), ["--program-folder", program, "build", join(work, "album.gal"),
                                                    join(work, "out")], { stdio: "pipe" });
  } catch (error) {
    throw new Error(`albumtool build failed: ${error.stderr}`);
  }
  return { gallery: join(work, "out", "ToWeb"), program };
}

// A copy of `gallery` showing template `name`: the build copies the chosen
// template's a/ folder whole, and nothing else depends on the template.
export function galleryWithTemplate(gallery, program, name, target) {
  const assets = join(gallery, "a");
  rmSync(target, { recursive: true, force: true });
  cpSync(gallery, target, { recursive: true, filter: (source) => source !== assets && !source.startsWith(assets + sep) });
  cpSync(join(program, "html", name, "a"), join(target, "a"), { recursive: true });
  return target;
}

export const templates = ["Paper", "Slate"];

// Runs `visit(template, screenName, screen, url)` for every template and
// screen, each template's gallery served from its own folder under `work`.
export async function visitEveryTemplate(gallery, program, work, screens, visit) {
  for (const template of templates) {
    const folder = galleryWithTemplate(gallery, program, template, join(work, `gallery-${template}`));
    const server = await serveFolder(folder);
    try {
      for (const [screenName, screen] of Object.entries(screens)) await visit(template, screenName, screen, server.url);
    } finally {
      await server.close();
    }
  }
}

// Command line: node browser.mjs PROGRAM_FOLDER WORK COUNT ROWS COLS [MEGAPIXELS | PHOTO_FOLDER...]
// builds a gallery of generated landscapes (or of the photographs in the
// folders) and prints its folder and the program folder.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [programFolder, work, count, rows, cols, ...rest] = process.argv.slice(2);
  const photos = rest.filter((argument) => !/^\d+(\.\d+)?$/.test(argument));
  const megapixels = rest.find((argument) => /^\d+(\.\d+)?$/.test(argument));
  const built = buildGallery({ programFolder, work, count: Number(count), rows: Number(rows), cols: Number(cols),
                               megapixels: megapixels ? Number(megapixels) : undefined, photos });
  console.log(built.gallery + "\n" + built.program);
}
