// The page's script: files picked or dropped are listed by the module (web_main.cc) and shown in
// two views, the screen (frames the page steps through with keys or buttons) and the text
// (exactly what "dtk -t" writes). Nothing here makes a request: the files are read from the disk
// by the browser and go nowhere else.
//
// Loaded before the module's loader, in the same script: it sets what the loader reads from
// Module and starts the page once the module is ready.
'use strict';

var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  // Opened from the disk, a page may not read dtk.wasm beside it: the loader gets the copy that
  // was put in this script.
  if (location.protocol === 'file:' && typeof dtkWasmBase64 === 'string') {
    var raw = atob(dtkWasmBase64);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    Module.wasmBinary = bytes;
  }

  var ROWS = 25;
  var COLUMNS = 80;
  var FRAME_BYTES = ROWS * COLUMNS * 2;

  var glyphs = [];     // the UTF-8 text of each code, decoded
  var files = [];      // {name, bytes, identify, item, button}
  var selected = -1;   // index into files
  var shown = null;    // the selected file's listing: {text, textBytes, frames, ...}
  var frameIndex = 0;
  var quit = false;
  var utf8 = new TextDecoder('utf-8');
  var encoder = new TextEncoder();

  function $(id) { return document.getElementById(id); }

  // --- The module --------------------------------------------------------------------------

  function heap() { return Module.HEAPU8; }

  function copyIn(bytes) {
    var at = Module._dtkAlloc(bytes.length);
    heap().set(bytes, at);
    return at;
  }

  function cString(pointer) { return Module.UTF8ToString(pointer); }

  // The line --identify gives for one file, its name left out (the button before it shows it).
  function identifyLine(file) {
    var name = encoder.encode(file.name);
    var namePtr = copyIn(name);
    var bytesPtr = copyIn(file.bytes);
    var line = cString(Module._dtkIdentify(namePtr, name.length, bytesPtr, file.bytes.length));
    Module._dtkFree(namePtr);
    Module._dtkFree(bytesPtr);
    var prefix = file.name + ': ';
    return line.indexOf(prefix) === 0 ? line.substring(prefix.length) : line;
  }

  // Lists one file with the page's settings.
  function list(file) {
    var name = encoder.encode(file.name);
    var namePtr = copyIn(name);
    var bytesPtr = copyIn(file.bytes);
    var flags = $('unprotect').checked ? 1 : 0;
    var codePage = Number($('codepage').value);
    var status = Module._dtkList(namePtr, name.length, bytesPtr, file.bytes.length, flags, codePage);
    Module._dtkFree(namePtr);
    Module._dtkFree(bytesPtr);
    var textPtr = Module._dtkText();
    var textBytes = heap().slice(textPtr, textPtr + Module._dtkTextSize());
    var dosPtr = Module._dtkDosText();
    var dosBytes = heap().slice(dosPtr, dosPtr + Module._dtkDosTextSize());
    // The screen's glyphs are the code page's now.
    glyphs = [];
    for (var code = 0; code < 256; ++code) glyphs.push(cString(Module._dtkGlyph(code)));
    var frames = [];
    var count = Module._dtkFrameCount();
    for (var k = 0; k < count; ++k) {
      var at = Module._dtkFrame(k);
      frames.push(heap().slice(at, at + FRAME_BYTES));
    }
    return {
      dosBytes: dosBytes,
      textBytes: textBytes,
      text: utf8.decode(textBytes),
      textStatus: status,
      textErrors: cString(Module._dtkTextErrors()),
      frames: frames,
      framesCut: Module._dtkFramesCut() !== 0,
      screenErrors: cString(Module._dtkScreenErrors()),
      screenStatus: Module._dtkScreenStatus()
    };
  }

  // --- The screen ---------------------------------------------------------------------------

  // One row as the plain frames write it: its cells up to the last one that is not a blank
  // (codes 0 and 32 show as U+0020), as spans of one attribute, then a line feed. The cells past
  // that are drawn as empty boxes where their background is not black, so they show but add no
  // text.
  function drawRow(target, cells, row) {
    var base = row * COLUMNS * 2;
    var used = COLUMNS;
    while (used > 0 && (cells[base + 2 * (used - 1)] & 0xDF) === 0) --used;
    var column = 0;
    while (column < COLUMNS) {
      var attr = cells[base + 2 * column + 1];
      var end = column + 1;
      var inText = column < used;
      while (end < COLUMNS && cells[base + 2 * end + 1] === attr && (end < used) === inText) ++end;
      var span = document.createElement('span');
      var className = 'f' + (attr & 15) + ' b' + ((attr >> 4) & 7) + (attr & 128 ? ' blink' : '');
      span.className = className;
      if (inText) {
        var text = '';
        for (var c = column; c < end; ++c) text += glyphs[cells[base + 2 * c]];
        span.textContent = text;
        target.appendChild(span);
      } else if (((attr >> 4) & 7) !== 0) {
        span.className += ' pad';
        span.style.width = (end - column) + 'ch';
        target.appendChild(span);
      }
      column = end;
    }
    target.appendChild(document.createTextNode('\n'));
  }

  function drawScreen() {
    var screen = $('screen');
    var fragment = document.createDocumentFragment();
    var cells = shown.frames[frameIndex];
    for (var row = 0; row < ROWS; ++row) drawRow(fragment, cells, row);
    screen.textContent = '';
    screen.appendChild(fragment);
    var last = frameIndex + 1 >= shown.frames.length;
    var waiting = !last && !quit;
    $('continue').disabled = !waiting;
    $('quit').disabled = !waiting;
    $('again').hidden = waiting;
    var page = 'Page ' + (frameIndex + 1) + ' of ' + shown.frames.length + '. ';
    $('screen-status').textContent = page + (quit ? 'Quit.' :
        last && shown.framesCut ? 'The screen keeps no more pages: the text below holds the whole listing.' :
        last ? 'The listing has ended.' : 'Waiting for a key: 1 lists on, 2 quits.');
    $('screen-messages').textContent = shown.screenErrors;
  }

  // The prompt's answer: a quit key ends the listing where it is, any other key lists on.
  function answer(quits) {
    if (!shown || quit || frameIndex + 1 >= shown.frames.length) return;
    if (quits) {
      quit = true;
    } else {
      ++frameIndex;
    }
    drawScreen();
  }

  var notKeys = ['Tab', 'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock',
                 'ScrollLock', 'Fn', 'OS', 'ContextMenu', 'Dead', 'Unidentified'];

  function onScreenKey(event) {
    // Tab moves on, and the browser's own shortcuts stay its own.
    if (notKeys.indexOf(event.key) >= 0 || event.ctrlKey || event.metaKey || event.altKey) return;
    if (!shown || quit || frameIndex + 1 >= shown.frames.length) return;
    event.preventDefault();
    var key = event.key;
    answer(key === '2' || key === 'q' || key === 'Q' || key === 'Escape' || key === 'Esc');
  }

  // --- The text -----------------------------------------------------------------------------

  function baseName(name) {
    var dot = name.lastIndexOf('.');
    return dot > 0 ? name.substring(0, dot) : name;
  }

  function drawText() {
    $('text').textContent = shown.text;
    $('text-messages').textContent = shown.textErrors;
    $('text-status').textContent = '';
  }

  function download(bytes, name) {
    var url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain;charset=utf-8' }));
    var link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }

  function copyText() {
    var done = function () { $('text-status').textContent = 'Copied.'; };
    var fallback = function () {
      var range = document.createRange();
      range.selectNodeContents($('text'));
      var selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      var ok = document.execCommand('copy');
      selection.removeAllRanges();
      $('text-status').textContent = ok ? 'Copied.' : 'Copying was refused: select the text and copy it.';
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(shown.text).then(done, fallback);
    } else {
      fallback();
    }
  }

  // --- Files --------------------------------------------------------------------------------

  function select(index) {
    selected = index;
    files.forEach(function (file, k) {
      file.button.setAttribute('aria-pressed', k === index ? 'true' : 'false');
    });
    relist();
  }

  function relist() {
    if (selected < 0) return;
    var file = files[selected];
    shown = list(file);
    frameIndex = 0;
    quit = false;
    $('views').hidden = false;
    drawScreen();
    drawText();
    // For scripts driving the page: how many listings it has shown.
    document.body.dataset.listed = String(Number(document.body.dataset.listed || 0) + 1);
  }

  function addFiles(fileList) {
    var picked = Array.prototype.slice.call(fileList);
    if (!picked.length) return;
    var started = performance.now();
    Promise.all(picked.map(function (f) { return f.arrayBuffer(); })).then(function (buffers) {
      var first = files.length;
      picked.forEach(function (f, k) {
        var item = document.createElement('li');
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = f.name;
        var identify = document.createElement('span');
        var file = { name: f.name, bytes: new Uint8Array(buffers[k]), item: item, button: button,
                     identify: identify };
        var index = files.length;
        button.addEventListener('click', function () { select(index); });
        identify.textContent = identifyLine(file);
        item.appendChild(button);
        item.appendChild(document.createTextNode(': '));
        item.appendChild(identify);
        $('files').appendChild(item);
        files.push(file);
      });
      select(first);
      var took = Math.round(performance.now() - started);
      $('screen').dataset.listMs = String(took);
    });
  }

  function start() {
    $('loading').hidden = true;
    $('file').addEventListener('change', function (event) {
      addFiles(event.target.files);
      event.target.value = '';
    });
    document.addEventListener('dragover', function (event) {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', function () {
      document.body.classList.remove('dragging');
    });
    document.addEventListener('drop', function (event) {
      event.preventDefault();
      document.body.classList.remove('dragging');
      if (event.dataTransfer) addFiles(event.dataTransfer.files);
    });
    $('screen').addEventListener('keydown', onScreenKey);
    $('continue').addEventListener('click', function () { answer(false); });
    $('quit').addEventListener('click', function () { answer(true); });
    $('again').addEventListener('click', function () {
      frameIndex = 0;
      quit = false;
      drawScreen();
      $('screen').focus();
    });
    $('unprotect').addEventListener('change', relist);
    $('codepage').addEventListener('change', relist);
    $('copy').addEventListener('click', copyText);
    $('download').addEventListener('click', function () {
      download(shown.textBytes, baseName(files[selected].name) + '.txt');
    });
    $('download-dos').addEventListener('click', function () {
      download(shown.dosBytes, baseName(files[selected].name) + '.txt');
    });
    document.body.dataset.ready = 'true';
  }

  Module.onRuntimeInitialized = start;
})();
