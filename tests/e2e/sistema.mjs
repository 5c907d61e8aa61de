// Shared steps of the browser tests that run the server executable on a demo ERP.
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const build = process.env.QV_BUILD_DIR || path.join(repo, 'build');
const webRoot = path.join(repo, 'web');

// Debian's chromium, headless; without the background services it would keep calling hosts this
// machine cannot reach.
export const chromiumOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
};

// A port for a server the test starts. It is drawn below the kernel's ephemeral range, so the
// outgoing connections of the other suites running beside this one (thousands, in the listener's
// tests) never hold it by the time the server binds it; it is checked free on every interface.
const firstPort = 20000;
const portCount = 12000;

function tryListen(port) {
  return new Promise((resolve) => {
    const s = createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '0.0.0.0', () => s.close(() => resolve(true)));
  });
}

export async function freePort() {
  for (;;) {
    const port = firstPort + Math.floor(Math.random() * portCount);
    if (await tryListen(port)) return port;
  }
}

async function waitForServer(url, server) {
  for (let i = 0; i < 300; i++) {
    if (server && server.exitCode !== null) throw new Error(`server exited with ${server.exitCode}`);
    try {
      if ((await fetch(url)).ok) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('server did not start');
}

// The libraries copied by an older checkout lack the pt-BR texts the pages now use: the charts'
// locale and the video player's language file.
function vendorCurrent() {
  const bundle = path.join(webRoot, 'vendor/amcharts4/amcharts4.js');
  return existsSync(bundle) && readFileSync(bundle, 'utf8').includes('am4lang_pt_BR') &&
    existsSync(path.join(webRoot, 'vendor/video.js/lang/pt-BR.js'));
}

// The server executable in a folder of its own, on a demo ERP (`erpArgs` for qv-demo-erp), with
// `env` added to its environment and `beforeStart(dir)` run on its data folder first; the browser
// opens its page.
export async function startSystem({ erpArgs = [], env = {}, beforeStart } = {}) {
  if (!existsSync(path.join(webRoot, 'vendor/jquery/jquery.min.js')) || !vendorCurrent()) {
    execFileSync('sh', [path.join(repo, 'scripts/copy-web-vendor.sh')], { stdio: 'inherit' });
  }
  const dir = mkdtempSync(path.join(tmpdir(), 'qv-e2e-'));
  execFileSync(path.join(build, 'tools/demo/qv-demo-erp'), [...erpArgs, dir, path.join(dir, 'erp/DEMO.FDB')]);
  copyFileSync(path.join(build, 'server/quorvo'), path.join(dir, 'quorvo'));
  if (beforeStart) beforeStart(dir);
  // Another suite may take the drawn port first: the server then exits, and starts again on another.
  let server;
  let baseUrl;
  const spawnServer = () => spawn(path.join(dir, 'quorvo'), [], {
    env: { ...process.env, QV_WEB_DIR: webRoot, DISPLAY: '', WAYLAND_DISPLAY: '', ...env },
    stdio: 'ignore',
  });
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    writeFileSync(path.join(dir, 'multiplainstancia.ini'), `[Configuracao]\nAtivo=1\nPorta=${port}\n`);
    server = spawnServer();
    baseUrl = `http://127.0.0.1:${port}/`;
    try {
      await waitForServer(baseUrl, server);
      break;
    } catch (e) {
      await stopChild(server);
      if (attempt === 3) throw e;
    }
  }
  const profile = mkdtempSync(path.join(tmpdir(), 'qv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, chromiumOptions);
  const page = await context.newPage();
  await page.goto(baseUrl);
  return {
    dir, page,
    // Stops the server and starts it again on the same port and data, the page left as it is.
    async restartServer() {
      await stopChild(server);
      server = spawnServer();
      await waitForServer(baseUrl, server);
    },
    async stop() {
      await context.close();
      await stopChild(server);
      rmSync(dir, { recursive: true, force: true });
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Ends a child process; one that has already exited is not waited for.
async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

// A stand-in program on a drawn port, once it says it listens. A stand-in refuses a port another
// suite took first and exits: it is started again on another.
async function startStandIn(program, args) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const child = spawn(path.join(build, program), ['--host', '127.0.0.1', '--port', String(port), ...args],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    const listening = await new Promise((resolve) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('listening on')) resolve(true);
      });
      child.once('exit', () => resolve(false));
    });
    child.stdout.resume();  // its later output is not read, so it never blocks on a full pipe
    if (listening) return { child, port };
    if (attempt === 3) throw new Error(`${program} did not start`);
  }
}

// The local cloud stand-in with the demo accounts (`args` added to its command line); its address
// for the emulator variables.
export async function startCloud(args = []) {
  const { child, port } = await startStandIn('tools/cloudstub/qv-cloudstub',
    ['--seed', path.join(repo, 'tools/cloudstub/seed-demo.json'), ...args]);
  const host = `127.0.0.1:${port}`;
  return {
    env: { FIREBASE_AUTH_EMULATOR_HOST: host, FIREBASE_STORAGE_EMULATOR_HOST: host, FIRESTORE_EMULATOR_HOST: host },
    async stop() { await stopChild(child); },
  };
}

export const L = '#TfrmLogin__';
export const D = '#TPrincDesktop__';

export async function enter(page, user, password) {
  await page.fill(L + 'edtLogin', user);
  await page.fill(L + 'edtSenha', password);
  await page.click(L + 'btnAcessar');
}

// Sets columns of the configuration row (Config.json in the data folder), e.g. the minutes of
// the automatic runs, before the server reads it.
export function configure(dir, columns) {
  const file = path.join(dir, 'Config.json');
  const text = readFileSync(file, 'utf8');
  const bom = text.startsWith('\uFEFF') ? '\uFEFF' : '';
  const config = JSON.parse(text.slice(bom.length));
  Object.assign(config.FDBS.Manager.TableList[0].RowList[0].Original, columns);
  writeFileSync(file, bom + JSON.stringify(config));
}

// Sends an order file for seller 1 (vendedor1's account) to the cloud stand-in as file `number`.
export function sendOrderFile(cloud, number, orders) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qv-pedidos-'));
  const file = path.join(dir, `pedidos-${number}.json`);
  writeFileSync(file, JSON.stringify(orders));
  execFileSync(path.join(build, 'tools/appstub/qv-appstub'),
    ['--email', 'vendedor1@quorvo-demo.local', '--password', 'vendedor1', '--cnpj', '12345678000190',
     'send-order', String(number), file],
    { env: { ...process.env, ...cloud.env }, stdio: 'ignore' });
  rmSync(dir, { recursive: true, force: true });
}

let orderModel;

// Seller 1's order `id` of file `file`, after the first order of the import's fixture.
export function sellerOrder(id, file) {
  orderModel = orderModel ||
    JSON.parse(readFileSync(path.join(repo, 'tests/fixtures/inbound/pedidos-12.json'), 'utf8'))[0];
  return { ...orderModel, idpedido: String(id), seqarquivo: String(file), codven: '1' };
}

// Seller 1's order of file `file` (the seller's counter is at 1) that the import refuses (its gross
// value is missing), for a receive that ends with errors.
export function refusedOrder(file) {
  const order = sellerOrder(990000 + file, file);
  delete order.valorbruto;
  return order;
}

// Waits for the dialog that shows `text` (the previous one may still be fading out).
export async function dialog(page, text) {
  await page.waitForFunction((t) => {
    const popup = document.querySelector('.swal2-popup');
    return popup && popup.offsetParent !== null && popup.innerText.includes(t);
  }, text);
}

// Waits until the chart drawn in the element `id` is ready, has its texts, and no chart on the
// page is still animating (its bars or slices grow in after it shows): what is measured then is
// where the chart stays.
export async function chartDrawn(page, id) {
  await page.waitForFunction((i) => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === i);
    return c && c.isReady() && document.getElementById(i).querySelectorAll('text').length > 0 &&
      am4core.system.animations.length === 0;
  }, id, { timeout: 15000 });
}

export async function confirm(page) {
  await page.click('.swal2-confirm');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
}

// The web services stand-in; the settings that point the server at it.
export async function startWebServices() {
  const { child, port } = await startStandIn('tools/webstub/qv-webstub', ['--distance-key', 'e2e-key']);
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    env: { QV_DISTANCIA_URL: url, QV_DISTANCIA_CHAVE: 'e2e-key', QV_MAPA_PAGINA_URL: url },
    async stop() { await stopChild(child); },
  };
}

// The cloud stand-in, the server on the demo ERP and a user logged in on the desktop;
// `beforeLogin(cloud)` runs once both services are up; `env` is added to the server's and
// `cloudArgs` to the stand-in's command line; `beforeStart(dir)` as for startSystem.
export async function startDesktop(beforeLogin, env = {}, cloudArgs = [], beforeStart = undefined) {
  const cloud = await startCloud(cloudArgs);
  let system;
  try {
    system = await startSystem({ env: { ...cloud.env, ...env }, beforeStart });
  } catch (e) {
    await cloud.stop();
    throw e;
  }
  if (beforeLogin) await beforeLogin(cloud);
  await enter(system.page, 'ADMIN', '123');
  await system.page.locator(D + 'lblCNPJ').waitFor({ state: 'visible' });
  return {
    page: system.page, dir: system.dir,
    async stop() {
      await system.stop();
      await cloud.stop();
    },
  };
}
