// Serves the web build (a folder of static files) over HTTP, with the types browsers need
// (application/wasm for the .wasm). Only files inside the folder are served, only GET and HEAD.
//   node tests/web/serve.mjs [folder] [--host 127.0.0.1] [--port 8080]
// The browser test imports serve() to start one on a free port.
import { createReadStream, promises as fs } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

/**
 * Starts serving `folder`; resolves to the listening server. `isolated` adds the headers that
 * make the page cross-origin isolated, where the browser's clock is fine enough to time a frame.
 */
export function serve(folder, { host = '127.0.0.1', port = 8080, quiet = true, isolated = false } = {}) {
  const root = path.resolve(folder);
  const server = http.createServer(async (req, res) => {
    const fail = (code, text) => {
      res.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(text + '\n');
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return fail(405, 'only GET and HEAD');
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://page').pathname);
    } catch {
      return fail(400, 'bad address');
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.resolve(root, '.' + path.posix.normalize('/' + name));
    if (file !== root && !file.startsWith(root + path.sep)) return fail(404, 'not found');
    let info;
    try {
      const real = await fs.realpath(file);
      if (!real.startsWith(root + path.sep)) return fail(404, 'not found');
      info = await fs.stat(real);
    } catch {
      return fail(404, 'not found');
    }
    if (!info.isFile()) return fail(404, 'not found');
    res.writeHead(200, {
      'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
      'Content-Length': info.size,
      'Cache-Control': 'no-cache',
      ...(isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {}),
    });
    if (!quiet) console.log(`${req.method} ${name}`);
    if (req.method === 'HEAD') return res.end();
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    if (i < 0) return fallback;
    const value = args[i + 1];
    args.splice(i, 2);
    return value;
  };
  const host = option('--host', '127.0.0.1');
  const port = Number(option('--port', '8080'));
  const folder = args[0] || 'build/web';
  const server = await serve(folder, { host, port, quiet: false });
  const shown = host === '0.0.0.0' ? 'this machine\'s address' : host;
  console.log(`Serving ${folder} at http://${shown}:${server.address().port}/ (Ctrl+C stops)`);
}
