// Puts the web page together: node assemble.js MODULE.js MODULE.wasm index.html OUTDIR.
// OUTDIR gets index.html, dtk.wasm, and dtk.js: the module's loader (which holds the page's
// script) after one line that gives dtk.wasm's bytes in base64, for a page opened from the disk.
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleJs, moduleWasm, indexHtml, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node assemble.js MODULE.js MODULE.wasm index.html OUTDIR');
  process.exit(2);
}
const wasm = fs.readFileSync(moduleWasm);
const loader = fs.readFileSync(moduleJs, 'utf8');
fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'dtk.wasm'), wasm);
fs.writeFileSync(path.join(outDir, 'dtk.js'),
                 'var dtkWasmBase64 = "' + wasm.toString('base64') + '";\n' + loader);
fs.copyFileSync(indexHtml, path.join(outDir, 'index.html'));
