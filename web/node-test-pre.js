// Under node, hand the module its .wasm from beside the .js: node's fetch cannot load a file path,
// and emscripten would otherwise try it.
if (typeof process === 'object' && typeof require === 'function' && !Module['wasmBinary']) {
  Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
}
