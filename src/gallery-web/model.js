// The gallery's model: the items as plain data, the choice of picture for a
// box on a screen, the layout arithmetic of the grid and the routes of the
// address. No DOM here: node runs its tables in the test suite, and the page
// (view.js, input.js) uses it as GalleryModel.
var GalleryModel = (function () {
  "use strict";

  // Every text a visitor sees or hears; {n} stands for a value.
  var texts = {
    noData: "The gallery data (galdata.js) could not be loaded.",
    gallery: "Gallery",
    pictures: "Pictures",
    pages: "Pages",
    empty: "This gallery has no pictures yet.",
    emptyCount: "No pictures yet",
    oneItem: "1 item",
    items: "{1} items",
    range: "{1}\u2013{2} of {3}",
    previousPage: "Previous page",
    nextPage: "Next page",
    page: "Page {1}",
    movieMark: "Movie",
    movieTile: "Movie: {1}",
    pictureLabel: "Picture {1}",
    movieLabel: "Movie {1}",
    position: "{1} / {2}",
    announce: "Picture {1} of {2}",
    announceMovie: "Movie {1} of {2}",
    fullSize: "Full size",
    fitScreen: "Fit to screen",
    download: "Download",
    downloadPicture: "Download the picture",
    downloadMovie: "Download the movie ({1})",
    slideshow: "Slideshow",
    playSlideshow: "Play slideshow",
    pauseSlideshow: "Pause slideshow",
    fullScreen: "Full screen",
    leaveFullScreen: "Leave full screen",
    close: "Close (Esc)",
    previous: "Previous (\u2190)",
    next: "Next (\u2192)",
    allPictures: "All pictures",
    missing: "This picture is missing.",
    cannotPlay: "This browser cannot show this movie\u2019s picture. ",
    downloadTheMovie: "Download the movie",
    toWatch: " to watch it."
  };

  // The text for `key` with {1}, {2}, ... filled in.
  function text(key) {
    var values = arguments;
    return String(texts[key] === undefined ? key : texts[key]).replace(/\{(\d)\}/g, function (all, n) {
      return values[n] === undefined ? all : String(values[n]);
    });
  }

  // The data keeps quotes as character references; show the characters.
  function shownText(value) {
    return String(value || "").replace(/&#034;/g, "\"").replace(/&#039;/g, "'");
  }

  function extensionOf(name) {
    var dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  }

  function boxOf(size, fallbackWidth, fallbackHeight) {
    size = size || {};
    return { width: Math.max(16, (size.width | 0) || fallbackWidth), height: Math.max(16, (size.height | 0) || fallbackHeight) };
  }

  // A [width, height] pair of the data, or null when the picture was not written.
  function realSize(pair) {
    if (!pair || !(pair[0] > 0) || !(pair[1] > 0)) return null;
    return { width: pair[0] | 0, height: pair[1] | 0 };
  }

  // The build fits every picture into the box of its size, keeping its shape.
  function fitInBox(aspect, box) {
    if (box.width / box.height >= aspect) return { width: Math.floor(aspect * box.height), height: box.height };
    return { width: box.width, height: Math.floor(box.width / aspect) };
  }

  // The largest size of the given shape inside width x height (rounded).
  function fitInto(width, height, aspect) {
    width = Math.max(1, width);
    height = Math.max(1, height);
    if (width / height > aspect) return { width: Math.round(height * aspect), height: Math.round(height) };
    return { width: Math.round(width), height: Math.round(width / aspect) };
  }

  // A folder of the data, when it is a plain name; else none.
  function folderOf(part) {
    var folder = String((part || {}).folder || "");
    return /^[A-Za-z0-9_-]+$/.test(folder) ? folder : "";
  }

  // The gallery as a whole: page settings, boxes and folders. Galleries built
  // before the display or tile copies existed have no "display" or "tile",
  // and the oldest no sizes.
  function galleryOf(data) {
    return {
      name: shownText(data.name),
      rows: Math.max(1, data.rows | 0),
      cols: Math.max(1, data.cols | 0),
      haveLarge: data.haveBigImg !== false,
      smallBox: boxOf(data.small, 100, 100),
      mediumBox: boxOf(data.medium, 400, 300),
      largeBox: boxOf(data.large, 800, 600),
      displayBox: boxOf(data.display, 1600, 1600),
      displayFolder: folderOf(data.display),
      tileFolder: folderOf(data.tile)
    };
  }

  function itemOf(object, index) {
    object = object || {};
    var description = shownText(object.description);
    var movie = String(object.movie || ""), webMovie = String(object.webMovie || "");
    var isMovie = Boolean(movie || webMovie || object.flv);
    var sizes = object.sizes || {};
    var item = {
      index: index,
      image: String(object.image || ""),
      description: description,
      movie: movie,
      webMovie: webMovie,
      original: String(object.original || ""),
      isMovie: isMovie,
      label: description || text(isMovie ? "movieLabel" : "pictureLabel", index + 1),
      sizes: { small: realSize(sizes.small), medium: realSize(sizes.medium), tile: realSize(sizes.tile),
               display: realSize(sizes.display), large: realSize(sizes.large) },
      aspect: 0
    };
    var known = item.sizes.large || item.sizes.display || item.sizes.medium || item.sizes.small;
    if (known) item.aspect = known.width / known.height;
    return item;
  }

  function itemsOf(data) { return data.objects.map(itemOf); }

  // The copies of an item's picture a viewer may show, smallest first, each
  // with its address and width: the real widths from the data, or for older
  // galleries what the build's boxes give for the picture's shape.
  function copiesOf(item, gallery, aspect) {
    aspect = item.aspect || aspect || gallery.mediumBox.width / gallery.mediumBox.height;
    var copies = [];
    var medium = item.sizes.medium || fitInBox(aspect, gallery.mediumBox);
    copies.push({ url: "w/" + item.image, width: medium.width, height: medium.height });
    var tile = item.sizes.tile;
    if (tile && gallery.tileFolder && tile.width > medium.width) {
      copies.push({ url: gallery.tileFolder + "/" + item.image, width: tile.width, height: tile.height });
    }
    if (item.sizes.display && gallery.displayFolder) {
      copies.push({ url: gallery.displayFolder + "/" + item.image, width: item.sizes.display.width,
                    height: item.sizes.display.height });
    }
    if (gallery.haveLarge) {
      var large = item.sizes.large;
      // Without sizes the large picture's width is unknown: one more than the
      // biggest other copy keeps it last, where it is chosen only when needed.
      if (!large) {
        var guessed = fitInBox(aspect, gallery.largeBox), biggest = copies[copies.length - 1];
        large = guessed.width > biggest.width ? guessed : { width: biggest.width + 1, height: biggest.height + 1 };
      }
      if (large.width > copies[copies.length - 1].width || !item.sizes.large) {
        copies.push({ url: "f/" + item.image, width: large.width, height: large.height, large: true });
      }
    }
    return copies;
  }

  // The copy to show in a box of cssWidth x cssHeight CSS pixels at a pixel
  // ratio: the smallest that has a picture pixel for every device pixel the
  // picture covers, else the biggest there is.
  function chooseCopy(copies, cssWidth, cssHeight, ratio, cover) {
    for (var i = 0; i < copies.length; ++i) {
      if (covers(copies[i], cssWidth, cssHeight, ratio, cover)) return i;
    }
    return copies.length - 1;
  }

  // Half a pixel of rounding in the fitted size does not make a picture blurred.
  var ROUNDING = 0.5;

  // Whether a copy has a picture pixel for every device pixel of the box: a
  // cropped (`cover`) picture must fill both sides, a fitted one meets one.
  function covers(copy, cssWidth, cssHeight, ratio, cover) {
    var wide = copy.width + ROUNDING >= cssWidth * ratio, high = copy.height + ROUNDING >= cssHeight * ratio;
    return cover ? wide && high : wide || high;
  }

  // The <img> attributes for showing the item fitted into cssWidth x
  // cssHeight: srcset from the chosen copy upwards with real widths, so that
  // a browser never takes a blurred one, and the chosen copy's address.
  function pictureFor(item, gallery, cssWidth, cssHeight, ratio, aspect) {
    var copies = copiesOf(item, gallery, aspect);
    var chosen = chooseCopy(copies, cssWidth, cssHeight, ratio, false);
    var offered = copies.slice(chosen).map(function (copy) { return copy.url + " " + copy.width + "w"; });
    return { src: copies[chosen].url, srcset: offered.join(", "), sizes: Math.max(1, Math.round(cssWidth)) + "px",
             copy: copies[chosen] };
  }

  // How far a tile's copy may be stretched (see tilePictureFor).
  var TILE_STRETCH = 1.2;
  // Two picture pixels per CSS pixel are as sharp as a tile can look.
  var TILE_MAX_RATIO = 2;

  // The copies a tile may show, smallest first: small, medium, tile and
  // display, and the large one only when it is no bigger than a display copy
  // (a picture that fits a screen has no display copy: its large one is it).
  function tileCopiesOf(item, gallery) {
    var aspect = item.aspect || gallery.smallBox.width / gallery.smallBox.height;
    var small = item.sizes.small || fitInBox(aspect, gallery.smallBox);
    return [{ url: "p/" + item.image, width: small.width, height: small.height }]
      .concat(copiesOf(item, gallery, aspect).filter(function (copy) {
        return !copy.large || (item.sizes.large &&
                               copy.width <= gallery.displayBox.width && copy.height <= gallery.displayBox.height);
      }));
  }

  // The picture of a tile: whichever copy is the smallest to cover the
  // tile's box on this screen (tiles crop or fit). Screens of more than two
  // device pixels per CSS pixel are not fed bigger copies. A copy is
  // stretched by up to a fifth rather than fetch one of four or more times
  // its pixels: on a tile that does not show, in the bytes it does.
  function tilePictureFor(item, gallery, cssWidth, cssHeight, ratio, cover) {
    var copies = tileCopiesOf(item, gallery);
    var tileRatio = Math.min(ratio, TILE_MAX_RATIO);
    var chosen = copies[chooseCopy(copies, cssWidth, cssHeight, tileRatio, cover)];
    var below = copies[copies.indexOf(chosen) - 1];
    if (below && chosen.width * chosen.height >= 4 * below.width * below.height &&
        covers(below, cssWidth, cssHeight, tileRatio / TILE_STRETCH, cover)) {
      return below.url;
    }
    return chosen.url;
  }

  // How much of the tile's box the picture paints: all of it when cropped,
  // else the picture fitted into it. The first tiles to load are those
  // that paint the most.
  function paintedArea(item, gallery, cssWidth, cssHeight, cover) {
    if (cover) return cssWidth * cssHeight;
    var fitted = fitInto(cssWidth, cssHeight, item.aspect || gallery.mediumBox.width / gallery.mediumBox.height);
    return fitted.width * fitted.height;
  }

  // The share of the picture's width the viewer's controls (bar, arrows,
  // caption, strip) may cost it and still keep room of their own; past that
  // they lie over the picture. Gives whether they do and the picture's size.
  var CONTROLS_ROOM_SHARE = 0.03;
  function stageFit(framed, full) {
    var over = framed.width < (1 - CONTROLS_ROOM_SHARE) * full.width;
    return { controlsOver: over, fitted: over ? full : framed };
  }

  // The name a download is saved under: the item's original file name,
  // with the extension of the file served when that differs (a picture the
  // build re-encoded as JPEG); the gallery's own name for older galleries.
  function downloadName(item, file) {
    var served = String(file).slice(String(file).lastIndexOf("/") + 1);
    var original = item.original;
    if (!original || /[\/\\]/.test(original)) return served;
    var extension = extensionOf(served);
    if (extensionOf(original) === extension) return original;
    var dot = original.lastIndexOf(".");
    return (dot > 0 ? original.slice(0, dot) : original) + (extension ? "." + extension : "");
  }

  // A name percent-encoded as a Content-Disposition's filename* takes it.
  function downloadParameter(name) {
    return encodeURIComponent(name).replace(/['()*]/g, function (c) {
      return "%" + c.charCodeAt(0).toString(16).toUpperCase();
    });
  }

  // How much Full size enlarges the fitted picture: one picture pixel of the
  // large copy to one device pixel.
  function fullSizeScale(largeWidth, fittedWidth, ratio) {
    if (!(largeWidth > 0) || !(fittedWidth > 0)) return 2;
    return largeWidth / (ratio || 1) / fittedWidth;
  }

  // ---- The grid -----------------------------------------------------------

  // Columns of equal tiles across the width: as many as fit tiles of at
  // least minWidth, at most maxColumns; gives the count and the tile width.
  function gridColumns(width, gap, minWidth, maxColumns) {
    var columns = Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
    if (maxColumns) columns = Math.min(columns, maxColumns);
    return { columns: columns, width: Math.floor((width - (columns - 1) * gap) / columns) };
  }

  // Justified rows: items in order, each row scaled to fill the width while
  // keeping every shape, rows near targetHeight; the last row keeps the
  // target height rather than being stretched. Gives [{first, count, height}].
  function justifiedRows(aspects, width, targetHeight, gap) {
    var rows = [];
    var first = 0;
    while (first < aspects.length) {
      var sum = 0, count = 0;
      // Add items while the row at the target height is still too narrow, and
      // one more when that lands nearer the target.
      while (first + count < aspects.length) {
        var next = sum + aspects[first + count];
        var heightWith = (width - count * gap) / next;
        if (count > 0 && heightWith < targetHeight) {
          var heightWithout = (width - (count - 1) * gap) / sum;
          if (heightWithout - targetHeight <= targetHeight - heightWith) break;
          sum = next;
          count += 1;
          break;
        }
        sum = next;
        count += 1;
      }
      var height = (width - (count - 1) * gap) / sum;
      var last = first + count >= aspects.length;
      if (last && height > targetHeight) height = targetHeight;
      rows.push({ first: first, count: count, height: Math.floor(height * 100) / 100 });
      first += count;
    }
    return rows;
  }

  // Items per page: the configured rows x columns at least, more when the
  // screen shows more at once, in whole rows.
  function perPage(configured, perRow, rowsOnScreen) {
    return Math.max(configured, Math.max(1, perRow) * Math.max(1, rowsOnScreen));
  }

  // ---- The address --------------------------------------------------------

  // "#7" opens item 7 (clamped to the album), "#page-2" shows page 2, and
  // anything else the first page.
  function routeOf(hash, itemCount) {
    hash = String(hash || "").replace(/^#/, "");
    if (/^\d+$/.test(hash) && itemCount > 0) {
      return { item: Math.min(Math.max(parseInt(hash, 10) - 1, 0), itemCount - 1) };
    }
    var page = /^page-(\d+)$/.exec(hash);
    return { page: page ? Math.max(0, parseInt(page[1], 10) - 1) : 0 };
  }

  return {
    texts: texts, text: text, shownText: shownText, extensionOf: extensionOf, fitInBox: fitInBox, fitInto: fitInto,
    galleryOf: galleryOf, itemOf: itemOf, itemsOf: itemsOf, copiesOf: copiesOf, chooseCopy: chooseCopy,
    pictureFor: pictureFor, tileCopiesOf: tileCopiesOf, tilePictureFor: tilePictureFor,
    paintedArea: paintedArea, stageFit: stageFit, downloadName: downloadName, downloadParameter: downloadParameter, fullSizeScale: fullSizeScale, gridColumns: gridColumns,
    justifiedRows: justifiedRows, perPage: perPage, routeOf: routeOf
  };
})();

if (typeof module !== "undefined" && module.exports) module.exports = GalleryModel;
