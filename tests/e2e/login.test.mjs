// The road into the system in a real browser: the server executable on a fresh demo ERP,
// the first setup and the upgrade offered and confirmed, a wrong password, then the desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const build = process.env.QV_BUILD_DIR || path.join(repo, 'build');
const webRoot = path.join(repo, 'web');

let dir;
let server;
let baseUrl;
let context;
let page;

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForServer(url) {
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(url)).ok) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('server did not start');
}

before(async () => {
  if (!existsSync(path.join(webRoot, 'vendor/jquery/jquery.min.js'))) {
    execFileSync('sh', [path.join(repo, 'scripts/copy-web-vendor.sh')], { stdio: 'inherit' });
  }
  dir = mkdtempSync(path.join(tmpdir(), 'qv-login-e2e-'));
  execFileSync(path.join(build, 'tools/demo/qv-demo-erp'), ['--erp-puro', dir, path.join(dir, 'erp/DEMO.FDB')]);
  copyFileSync(path.join(build, 'server/quorvo'), path.join(dir, 'quorvo'));
  const port = await freePort();
  writeFileSync(path.join(dir, 'multiplainstancia.ini'), `[Configuracao]\nAtivo=1\nPorta=${port}\n`);
  server = spawn(path.join(dir, 'quorvo'), [], {
    env: { ...process.env, QV_WEB_DIR: webRoot, DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: 'ignore',
  });
  baseUrl = `http://127.0.0.1:${port}/`;
  await waitForServer(baseUrl);
  context = await chromium.launchPersistentContext(mkdtempSync(path.join(tmpdir(), 'qv-chromium-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = await context.newPage();
  await page.goto(baseUrl);
});

after(async () => {
  await context?.close();
  if (server) {
    server.kill('SIGTERM');
    await new Promise((resolve) => server.once('exit', resolve));
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const L = '#TfrmLogin__';

async function enter(user, password) {
  await page.fill(L + 'edtLogin', user);
  await page.fill(L + 'edtSenha', password);
  await page.click(L + 'btnAcessar');
}

// Waits for the dialog that shows `text` (the previous one may still be fading out).
async function dialog(text) {
  await page.waitForFunction((t) => {
    const popup = document.querySelector('.swal2-popup');
    return popup && popup.offsetParent !== null && popup.innerText.includes(t);
  }, text);
}

async function confirm() {
  await page.click('.swal2-confirm');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
}

test('login page in Portuguese with the mobile version', async () => {
  await page.locator(L + 'lblVersaoMob').waitFor();
  assert.equal(await page.textContent(L + 'lblVersaoMob'), 'Versão Mobile: 23.05.01');
  assert.match(await page.textContent(L + 'UniLabel6'), /Seja Bem Vindo/);
});

test('first setup, upgrade, wrong password, then the desktop', async () => {
  await enter('ADMIN', '123');
  await dialog('1º Configuração não efetuada, deseja configurar agora?');
  await page.click('.swal2-confirm');
  await dialog('Parabéns sua configuração foi efetuada!');
  await confirm();

  await page.click(L + 'btnAcessar');
  await dialog('Seu banco de dados está desatualizado, deseja atualizá-lo?');
  await page.click('.swal2-confirm');
  await dialog('Banco de Dados atualizado com sucesso!');
  await confirm();

  await enter('ADMIN', 'errada');
  await dialog('Usuário ou senha inválido, verifique!');
  await confirm();

  await enter('admin', '123');
  await page.locator('#TPrincDesktop__lblVersao').waitFor({ state: 'visible' });
  assert.equal(await page.locator(L + 'edtLogin').count(), 0);
});
