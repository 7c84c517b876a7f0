// Runs a web test program under node against a loopback HTTP server started here on a free port,
// and stops the server afterwards. The program gets the server's base URL and the URL of a port
// where nothing listens.
//   node tests/web/with-test-server.mjs PROGRAM.js
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';

const program = process.argv[2];

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const body = Buffer.concat(chunks).toString('utf8');
    if (url.pathname === '/echo') {
      res.writeHead(200, 'OK', { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ method: req.method, eduKey: req.headers['edukey'] || null,
                               contentType: req.headers['content-type'] || null, body,
                               query: url.search }));
    } else if (url.pathname === '/status/403') {
      res.writeHead(403, 'Forbidden');
      res.end('forbidden body');
    } else if (url.pathname === '/status/400') {
      res.writeHead(400, 'Bad Request');
      res.end('bad level id');
    } else if (url.pathname === '/status/420') {
      res.writeHead(420, 'Enhance Your Calm');
      res.end('slow down');
    } else if (url.pathname === '/big') {
      res.writeHead(200, 'OK');  // chunked: no length the client could check up front
      res.write('x'.repeat(800));
      setTimeout(() => res.end('y'.repeat(800)), 20);
    } else if (url.pathname === '/slow') {
      // Never answers: the client's time-out must end it.
    } else if (url.pathname === '/redirect') {
      res.writeHead(302, 'Found', { Location: '/echo?from=redirect' });
      res.end();
    } else {
      res.writeHead(404, 'Not Found');
      res.end('nothing here');
    }
  });
});

const closedPort = await new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;
const child = spawn(process.execPath, [program, base, `http://127.0.0.1:${closedPort}`], { stdio: 'inherit' });
const code = await new Promise((resolve) => child.on('exit', (c, sig) => resolve(c ?? (sig ? 1 : 0))));
server.closeAllConnections?.();
server.close();
process.exit(code);
