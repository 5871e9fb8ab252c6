'use strict';
// A socket.io server with short ping timings, for the client's ping tests:
//   node short_ping_server.js  -> prints "[ping-server] listening on http://127.0.0.1:PORT"
// Uses the socket.io module installed for the sample platform. "GET /pongs" answers how many
// pongs the server received, "GET /connections" how many connections it took; "POST /freeze"
// stops pinging the open connections.
const path = require('path');
const http = require('http');
const { Server } = require(path.join(__dirname, '../../support/platform/node_modules/socket.io'));

let pongs = 0;
let connections = 0;
const server = http.createServer((req, res) => {
  if (req.url === '/pongs') { res.end(String(pongs)); return; }
  if (req.url === '/connections') { res.end(String(connections)); return; }
  if (req.url === '/freeze') {
    // Stop pinging the open connections; the client must notice the silence by itself.
    for (const s of io.sockets.sockets.values()) {
      clearTimeout(s.conn.pingIntervalTimer);
      clearTimeout(s.conn.pingTimeoutTimer);
      s.conn.pingIntervalTimer = null;
      s.conn.pingTimeoutTimer = null;
    }
    res.end('ok');
    return;
  }
  if (!req.url.startsWith('/socket.io/')) { res.statusCode = 404; res.end(); }
});
const io = new Server(server, { path: '/socket.io/', transports: ['websocket'], pingInterval: 150, pingTimeout: 150 });
io.on('connection', (socket) => {
  connections++;
  socket.conn.on('packet', (p) => { if (p.type === 'pong') pongs++; });
});
server.listen(0, '127.0.0.1', () => console.log(`[ping-server] listening on http://127.0.0.1:${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
