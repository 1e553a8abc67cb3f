// Tables of the gallery viewer's model (src/gallery-web/model.js): the choice
// of picture for a box and a pixel ratio, old gallery data without sizes,
// the grid's arithmetic and the routes of the address. Run by node --test.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const model = require(path.join(__dirname, "..", "..", "..", "src", "gallery-web", "model.js"));

const defaults = { name: "A", rows: 4, cols: 3, haveBigImg: true, small: { width: 100, height: 100 },
                   medium: { width: 400, height: 300 }, large: { width: 800, height: 600 },
                   display: { folder: "d", width: 1600, height: 1600 }, tile: { folder: "t", width: 800, height: 600 } };

function picture(sizes, extra) {
  return Object.assign({ image: "07.jpg", description: "", movie: "", flv: "", webMovie: "", sizes: sizes }, extra);
}

const photo = { small: [100, 75], medium: [400, 300], tile: [800, 600], display: [1600, 1200], large: [4000, 3000] };
const portrait = { small: [75, 100], medium: [225, 300], tile: [450, 600], display: [1200, 1600],
                   large: [3000, 4000] };
const smallPhoto = { small: [100, 75], medium: [400, 300], tile: [800, 600], display: [0, 0], large: [1024, 768] };
const panorama = { small: [100, 10], medium: [400, 40], tile: [800, 80], display: [1600, 160], large: [6000, 600] };

test("the viewer's picture is the smallest copy that is sharp, offered with the larger ones only", () => {
  const gallery = model.galleryOf(defaults);
  const cases = [
    // sizes, box width x height (CSS px), pixel ratio, expected src, expected srcset
    [photo, 390, 292, 1, "w/07.jpg", "w/07.jpg 400w, t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 400, 300, 1, "w/07.jpg", "w/07.jpg 400w, t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    // half a pixel of rounding is sharp, more is not
    [photo, 400.4, 300.3, 1, "w/07.jpg", "w/07.jpg 400w, t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 400.6, 300.6, 1, "t/07.jpg", "t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 401, 301, 1, "t/07.jpg", "t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 390, 292, 2, "t/07.jpg", "t/07.jpg 800w, d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 390, 292, 3, "d/07.jpg", "d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 997, 748, 1, "d/07.jpg", "d/07.jpg 1600w, f/07.jpg 4000w"],
    [photo, 997, 748, 2, "f/07.jpg", "f/07.jpg 4000w"],
    [photo, 3000, 2250, 2, "f/07.jpg", "f/07.jpg 4000w"],  // larger than any: the largest
    [portrait, 390, 520, 3, "d/07.jpg", "d/07.jpg 1200w, f/07.jpg 3000w"],
    [portrait, 576, 768, 1, "d/07.jpg", "d/07.jpg 1200w, f/07.jpg 3000w"],
    [smallPhoto, 997, 748, 1, "f/07.jpg", "f/07.jpg 1024w"],  // no display copy: the large one
    // a tile copy no bigger than the medium one is not offered
    [Object.assign({}, photo, { tile: [400, 300] }), 401, 301, 1, "d/07.jpg", "d/07.jpg 1600w, f/07.jpg 4000w"],
  ];
  for (const [sizes, width, height, ratio, src, srcset] of cases) {
    const item = model.itemOf(picture(sizes), 0);
    const choice = model.pictureFor(item, gallery, width, height, ratio);
    assert.equal(choice.src, src, `${width}x${height}@${ratio}`);
    assert.equal(choice.srcset, srcset, `${width}x${height}@${ratio}`);
    assert.equal(choice.sizes, `${Math.round(width)}px`);
    // Sharp: a picture pixel for every device pixel, or the largest there is.
    assert.ok(choice.copy.width >= width * ratio - 0.5 || choice.srcset.split(", ").length === 1);
  }
});

test("galleries without sizes or a display copy keep working", () => {
  const old = Object.assign({}, defaults);
  delete old.display;
  delete old.tile;
  const noLarge = Object.assign({}, old, { haveBigImg: false });
  const cases = [
    // data, object sizes, aspect learned later, box, ratio, expected srcset
    [old, undefined, 0, 400, 300, 1, "w/07.jpg 400w, f/07.jpg 800w"],
    [old, undefined, 0, 800, 600, 1, "f/07.jpg 800w"],
    [old, undefined, 4 / 3, 380, 285, 1, "w/07.jpg 400w, f/07.jpg 800w"],
    [old, undefined, 3 / 4, 225, 300, 1, "w/07.jpg 225w, f/07.jpg 450w"],
    [noLarge, undefined, 0, 800, 600, 2, "w/07.jpg 400w"],
    // sizes from a newer build but a template whose data has no display or tile folder
    [old, photo, 0, 997, 748, 1, "f/07.jpg 4000w"],
    [old, photo, 0, 401, 301, 1, "f/07.jpg 4000w"],
    // a gallery from before the tile copy
    [Object.assign({}, defaults, { tile: undefined }), Object.assign({}, photo, { tile: undefined }), 0, 401, 301, 1,
     "d/07.jpg 1600w, f/07.jpg 4000w"],
    // a folder name that is no plain name is not used
    [Object.assign({}, defaults, { display: { folder: "../x" }, tile: { folder: "t/.." } }), photo, 0, 997, 748, 1,
     "f/07.jpg 4000w"],
  ];
  for (const [data, sizes, aspect, width, height, ratio, srcset] of cases) {
    const item = model.itemOf(picture(sizes), 0);
    if (aspect) item.aspect = aspect;
    assert.equal(model.pictureFor(item, model.galleryOf(data), width, height, ratio).srcset, srcset,
                 `${JSON.stringify(sizes)} ${width}x${height}@${ratio}`);
  }
});

test("tiles take the smallest copy that covers their box, or nearly, never a copy bigger than a screen", () => {
  const gallery = model.galleryOf(defaults);
  const cases = [
    // sizes, box width x height (CSS px), pixel ratio, cropped, expected
    [photo, 100, 75, 1, false, "p/07.jpg"],
    [photo, 137, 103, 1, false, "w/07.jpg"],
    [photo, 125, 94, 3, false, "w/07.jpg"],
    [photo, 180, 135, 3, true, "w/07.jpg"],  // two picture pixels per CSS pixel are enough for a tile
    [photo, 210, 158, 3, true, "w/07.jpg"],  // stretched by 5 % rather than taking four times the pixels
    [photo, 240, 180, 2, true, "w/07.jpg"],  // by a fifth
    [photo, 250, 188, 3, true, "t/07.jpg"],  // by more: the tile copy, not the display copy
    [photo, 400, 300, 3, true, "t/07.jpg"],  // a whole 3x phone's width
    [photo, 480, 360, 2, true, "t/07.jpg"],  // the tile copy stretched by a fifth
    [photo, 490, 368, 2, true, "d/07.jpg"],
    [photo, 110, 83, 1, false, "p/07.jpg"],  // the small copy by a tenth
    [photo, 200, 200, 1, true, "w/07.jpg"],  // cropped to a square: the height must be covered
    [photo, 300, 300, 2, true, "t/07.jpg"],
    [photo, 2000, 1500, 2, false, "d/07.jpg"],
    // a wide frame: fitted, the small copy's height meets it; cropped, its width must too
    [photo, 200, 50, 1, false, "p/07.jpg"],
    [photo, 200, 50, 1, true, "w/07.jpg"],
    // a portrait cropped into a 4:3 frame needs its width covered
    [portrait, 290, 218, 1.75, true, "t/07.jpg"],
    [portrait, 180, 135, 2, true, "t/07.jpg"],
    // a panorama cropped into a 4:3 frame: its height decides
    [panorama, 300, 225, 1, true, "d/07.jpg"],
    [panorama, 300, 225, 2, true, "d/07.jpg"],
    // a picture that fits a screen has no display copy: its large one stands in
    [smallPhoto, 600, 450, 2, true, "f/07.jpg"],
  ];
  for (const [sizes, width, height, ratio, cover, url] of cases) {
    const item = model.itemOf(picture(sizes), 0);
    const label = `${JSON.stringify(sizes.medium)} ${width}x${height}@${ratio} ${cover ? "cropped" : "fitted"}`;
    assert.equal(model.tilePictureFor(item, gallery, width, height, ratio, cover), url, label);
  }
});

test("a tile never fetches more than about twice its device pixels across", () => {
  const gallery = model.galleryOf(defaults);
  for (const sizes of [photo, portrait]) {
    const item = model.itemOf(picture(sizes), 0);
    const copies = model.tileCopiesOf(item, gallery);
    for (let width = 40; width <= 700; width += 7) {
      for (const ratio of [1, 1.75, 2, 3]) {
        const height = Math.round(width * 0.75);
        const url = model.tilePictureFor(item, gallery, width, height, ratio, true);
        const copy = copies.find((candidate) => candidate.url === url);
        const need = Math.max(width * Math.min(ratio, 2) / copy.width, height * Math.min(ratio, 2) / copy.height);
        // Between two copies of twice the side, a tile takes at most the one
        // of twice its pixels across (more only past the small copy's, tiny).
        if (copy.width > 400) assert.ok(need > 1 / 2.5, `${url} for ${width}x${height}@${ratio}: ${need}`);
        assert.ok(need <= 1.2 + 1e-9 || copy === copies[copies.length - 1], `${url} stretched by ${need}`);
      }
    }
  }
});

test("the first tiles are those whose pictures paint the most", () => {
  const gallery = model.galleryOf(defaults);
  const wide = model.itemOf(picture({ medium: [400, 250] }), 0);  // 16:10, letterboxed in a 4:3 frame
  const photo43 = model.itemOf(picture({ medium: [400, 300] }), 1);
  assert.ok(model.paintedArea(photo43, gallery, 300, 225, false) > model.paintedArea(wide, gallery, 300, 225, false));
  assert.equal(model.paintedArea(wide, gallery, 300, 225, true), 300 * 225);
  assert.equal(model.paintedArea(wide, gallery, 320, 225, false), 320 * 200);
});

test("the viewer's controls keep their own room while that costs the picture under 3 %", () => {
  const full = { width: 1000, height: 750 };
  const cases = [[{ width: 971, height: 728 }, false], [{ width: 970, height: 727 }, false],
                 [{ width: 969, height: 727 }, true], [{ width: 500, height: 375 }, true]];
  for (const [framed, over] of cases) {
    const fit = model.stageFit(framed, full);
    assert.equal(fit.controlsOver, over, JSON.stringify(framed));
    assert.deepEqual(fit.fitted, over ? full : framed);
  }
});

test("downloads are named after the original file", () => {
  const cases = [
    ["IMG_2041.JPG", "f/21.JPG", "IMG_2041.JPG"],
    ["IMG_2041.JPG", "f/21.jpg", "IMG_2041.JPG"],  // the extension's case is the same file kind
    ["Scan 3.png", "f/03.jpg", "Scan 3.jpg"],      // re-encoded as JPEG by the build
    ["MVI_7.MOV", "w/07.mov", "MVI_7.MOV"],
    ["", "f/21.jpg", "21.jpg"],                    // older galleries
    ["../x.jpg", "f/21.jpg", "21.jpg"],
    ["noextension", "f/21.jpg", "noextension.jpg"],
  ];
  for (const [original, file, name] of cases) {
    assert.equal(model.downloadName(model.itemOf(picture(photo, { original: original }), 0), file), name, original);
  }
  assert.equal(model.downloadParameter("Tom's (1) été.jpg"), "Tom%27s%20%281%29%20%C3%A9t%C3%A9.jpg");
});

test("items carry their sizes, shape and labels", () => {
  const movie = model.itemOf(picture(portrait, { movie: "03.mov", webMovie: "03.mp4", description: "Tom&#039;s" }), 2);
  assert.equal(movie.isMovie, true);
  assert.equal(movie.label, "Tom's");
  assert.equal(movie.aspect, 0.75);  // the still's shape: a portrait movie plays in a portrait frame
  assert.deepEqual(movie.sizes.display, { width: 1200, height: 1600 });
  const unnamed = model.itemOf(picture(undefined), 4);
  assert.equal(unnamed.label, "Picture 5");
  assert.equal(unnamed.aspect, 0);
  assert.equal(unnamed.sizes.large, null);
  assert.equal(model.itemOf(picture(smallPhoto), 0).sizes.display, null);
});

test("Full size is one large-copy pixel to one device pixel", () => {
  const cases = [[4000, 997, 1, 4000 / 997], [4000, 390, 3, 4000 / 3 / 390], [1024, 997, 1, 1024 / 997], [0, 500, 1, 2]];
  for (const [large, fitted, ratio, scale] of cases) {
    assert.ok(Math.abs(model.fullSizeScale(large, fitted, ratio) - scale) < 1e-9, `${large} ${fitted} ${ratio}`);
  }
});

test("columns fill the width with tiles of at least the minimum width", () => {
  const cases = [
    [1326, 28, 160, 0, { columns: 7, width: 165 }],
    [366, 14, 100, 0, { columns: 3, width: 112 }],
    [80, 14, 100, 0, { columns: 1, width: 80 }],
    [1326, 28, 160, 5, { columns: 5, width: 242 }],
  ];
  for (const [width, gap, min, max, expected] of cases) assert.deepEqual(model.gridColumns(width, gap, min, max), expected);
});

test("justified rows fill the width and keep every shape", () => {
  const aspects = [4 / 3, 4 / 3, 3 / 4, 3.75, 4 / 3, 4 / 3, 4 / 3, 1, 4 / 3];
  const width = 1334, gap = 4, target = 200;
  const rows = model.justifiedRows(aspects, width, target, gap);
  assert.equal(rows.reduce((sum, row) => sum + row.count, 0), aspects.length);
  rows.forEach((row, index) => {
    const widths = aspects.slice(row.first, row.first + row.count).map((aspect) => aspect * row.height);
    const filled = widths.reduce((a, b) => a + b, 0) + gap * (row.count - 1);
    if (index < rows.length - 1) {
      assert.ok(Math.abs(filled - width) < 1, `row ${index} fills ${filled}`);
      assert.ok(row.height > target * 0.6 && row.height < target * 1.6, `row ${index} height ${row.height}`);
    } else {
      assert.ok(filled <= width + 1 && row.height <= target, "the last row is not stretched");
    }
  });
  // One panorama wider than the screen gets a row of its own.
  assert.deepEqual(model.justifiedRows([10], 390, 100, 3).map((row) => row.count), [1]);
  assert.deepEqual(model.justifiedRows([], 390, 100, 3), []);
});

test("a page holds the configured count at least, more when the screen shows more", () => {
  assert.equal(model.perPage(12, 7, 3), 21);
  assert.equal(model.perPage(12, 3, 2), 12);
  assert.equal(model.perPage(10, 0, 0), 10);
});

test("routes from the address", () => {
  const cases = [
    ["", 12, { page: 0 }], ["#", 12, { page: 0 }], ["#7", 12, { item: 6 }], ["#1", 12, { item: 0 }],
    ["#0", 12, { item: 0 }], ["#99", 12, { item: 11 }], ["#3", 0, { page: 0 }], ["#page-2", 12, { page: 1 }],
    ["#page-0", 12, { page: 0 }], ["#page-x", 12, { page: 0 }], ["#7a", 12, { page: 0 }], ["#-3", 12, { page: 0 }],
  ];
  for (const [hash, count, expected] of cases) assert.deepEqual(model.routeOf(hash, count), expected, hash);
});

test("texts fill their values", () => {
  assert.equal(model.text("announce", 3, 40), "Picture 3 of 40");
  assert.equal(model.text("range", 1, 12, 44), "1\u201312 of 44");
  assert.equal(model.text("noSuchKey"), "noSuchKey");
});
