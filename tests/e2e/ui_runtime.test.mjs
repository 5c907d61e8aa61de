// The runtime in a real browser: a throwaway form served by qv_ui_e2e_server, driven through
// Debian's chromium. Run by CTest, or: QV_UI_E2E_SERVER=<server> node --test tests/e2e/
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { chromiumOptions } from './sistema.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const webRoot = process.env.QV_WEB_ROOT || path.join(repo, 'web');
const serverExe = process.env.QV_UI_E2E_SERVER || path.join(repo, 'build-ui/tests/e2e/qv_ui_e2e_server');
const F = '#_testE2E__';  // ids on the page are qualified by the form's name

let server;
let baseUrl;
let profile;
let context;
let page;

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(serverExe, [webRoot], { stdio: ['pipe', 'pipe', 'inherit'] });
    child.on('error', reject);
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /PORT (\d+)/.exec(out);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
}

before(async () => {
  if (!existsSync(path.join(webRoot, 'vendor/jquery/jquery.min.js'))) {
    execFileSync('sh', [path.join(repo, 'scripts/copy-web-vendor.sh')], { stdio: 'inherit' });
  }
  const started = await startServer();
  server = started.child;
  baseUrl = `http://127.0.0.1:${started.port}/`;
  profile = mkdtempSync(path.join(tmpdir(), 'qv-chromium-'));
  context = await chromium.launchPersistentContext(profile, chromiumOptions);
});

after(async () => {
  await context?.close();
  if (server) {
    server.stdin.end();  // the server stops when its input closes
    await new Promise((resolve) => server.once('exit', resolve));
  }
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// Every test starts a new session on a fresh page.
beforeEach(async () => {
  await page?.close();
  await context.clearCookies();
  page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForSelector(`${F}btnOk`);
  await page.evaluate(() => window.qv.idle());
});

async function settled() {
  await page.evaluate(() => window.qv.idle());
}

test('a click sends the typed value and the answer updates the page, also after a reload', async () => {
  await page.fill(`${F}edtNome`, 'Ana <b>');
  await page.click(`${F}btnOk`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Olá, Ana <b>', `${F}lblMensagem`);
  assert.equal(await page.title(), 'Teste do runtime');

  await page.reload();
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === 'Olá, Ana <b>', `${F}lblMensagem`);
  assert.equal(await page.inputValue(`${F}edtNome`), 'Ana <b>');
});

test('texts from the server are shown as text, never run', async () => {
  assert.equal(await page.textContent(`${F}lblPerigo`), '<script>window.qvHacked=1</script>');
  assert.equal(await page.evaluate(() => window.qvHacked), undefined);
  assert.equal(await page.locator(`${F}lblPerigo script`).count(), 0);
});

test('a dialog answer reaches the server with the tag it was shown with', async () => {
  await page.click(`${F}btnPerguntar`);
  await page.waitForSelector('.swal2-popup');
  assert.equal(await page.textContent('.swal2-title'), 'Confirma?');
  assert.equal(await page.textContent('.swal2-html-container'), 'Deseja continuar?');
  await page.click('.swal2-confirm');
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Confirmado 3', `${F}lblMensagem`);
});

test('an element of an HTML frame raises its named event with its parameters', async () => {
  await page.click(`${F}frameMenu [data-qv-event="venda"]`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'venda 0012', `${F}lblMensagem`);
});

test('a request the server puts off goes again by itself after the pause', async () => {
  const t0 = Date.now();
  await page.click(`${F}btnEsperar`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'atendido na chegada 2',
    `${F}lblMensagem`);
  assert.ok(Date.now() - t0 >= 400);
});

test('a toast shows its text', async () => {
  await page.click(`${F}btnAviso`);
  await page.waitForSelector('.toasty-warning');
  assert.equal(await page.textContent('.toasty-warning .toasty-text'), 'Função indisponível!');
});

test('a browser timer ticks after each answer until the server stops it', async () => {
  await page.click(`${F}btnRelogio`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === '3 ticks', `${F}lblMensagem`);
  await settled();
  const ticks = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith('/ui/event')).length);
  await page.click(`${F}btnOk`);  // one more request: the timer raised nothing in between
  await settled();
  const after = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith('/ui/event')).length);
  assert.equal(after, ticks + 1);
});

test('a modal form opens over the page, keeps its own control names and closes', async () => {
  const M = '#_testE2EModal__';
  await page.click(`${F}btnAbrir`);
  await page.waitForSelector(`.qv-modal ${M}gridItens tr`);
  assert.equal(await page.textContent(`${M}lblMensagem`), 'Escolha um item');
  assert.equal(await page.textContent('.qv-modal .qv-modal-title'), 'Itens');
  await page.dblclick(`${M}gridItens tbody tr:nth-child(2)`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Feijão', `${M}lblMensagem`);
  assert.equal(await page.textContent(`${F}lblMensagem`), '');  // the main form's label of the same name
  // A paged grid: numbered rows of one page, the next page on request, its rows' keys in events.
  const pages = `${M}gridPaginas`;
  assert.deepEqual(await page.$$eval(`${pages} tbody tr td:first-child`, (tds) => tds.map((td) => td.textContent)),
                   ['1', '2', '3', '4', '5']);
  assert.equal(await page.textContent(`${pages} .qv-pager-text`), 'Página 1 de 2');
  await page.click(`${pages} .qv-pager-next`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Página 2 de 2', `${pages} .qv-pager-text`);
  assert.equal(await page.textContent(`${pages} tbody tr:nth-child(2) td:nth-child(2)`), 'Nome 6');
  await page.dblclick(`${pages} tbody tr:nth-child(2)`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'linha K6', `${M}lblMensagem`);
  await page.click(`${pages} tbody tr:nth-child(1) .qv-grid-action`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'acao K5', `${M}lblMensagem`);
  await page.click(`${M}btnFechar`);
  await page.waitForSelector('.qv-modal', { state: 'detached' });
});

test('a trigger button of an edit sends the typed text; a dialog without buttons closes with Esc', async () => {
  await page.fill(`${F}edtNome`, 'arroz');
  assert.equal(await page.locator(`${F}edtNome ~ .qv-trigger`).count(), 2);
  assert.equal(await page.locator(`${F}edtNome ~ .qv-trigger.qv-hidden`).count(), 1);  // the clear button
  await page.click(`${F}edtNome ~ .qv-trigger >> nth=0`);
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'pesquisa 0 arroz', `${F}lblMensagem`);
  assert.equal(await page.locator(`${F}lblMensagem i.fa-check-circle`).count(), 1);
  await page.waitForSelector('.swal2-popup');
  assert.equal(await page.locator('.swal2-confirm:visible, .swal2-cancel:visible').count(), 0);
  await page.keyboard.press('Escape');
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Fechado sem botões', `${F}lblMensagem`);
});

test('Esc closes the modal form that asked for it', async () => {
  await page.click(`${F}btnAbrir`);
  await page.waitForSelector('.qv-modal #_testE2EModal__gridItens tr');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-modal', { state: 'detached' });
});

test('an edit left while a timer\'s modal form covers it keeps its value; the covered form takes no input', async () => {
  const M = '#_testE2EModal__';
  await page.fill(`${F}edtValor`, '7,5');
  await page.press(`${F}edtValor`, 'Enter');  // arms the timer; the focus stays in the edit
  await page.waitForSelector(`.qv-modal ${M}gridItens tr`);
  await page.keyboard.press('Tab');
  await settled();
  assert.equal(await page.textContent(`${F}lblGravado`), 'gravado 7,5');
  const focusable = () => page.$eval(`${F}edtValor`, (el) => {
    el.focus();
    return document.activeElement === el;
  });
  assert.equal(await page.evaluate(() => document.activeElement.closest('[data-form="_testE2E"]')), null);
  assert.equal(await focusable(), false);
  await page.click(`${M}btnFechar`);
  await page.waitForSelector('.qv-modal', { state: 'detached' });
  assert.equal(await focusable(), true);
});

test('a map shows its marker with the popup opened', async () => {
  await page.waitForSelector(`${F}UniMap1 .leaflet-marker-icon`);
  assert.equal(await page.textContent(`${F}UniMap1 .leaflet-popup-content b`), 'R$ 10,00');
});

test('an event of an expired session leads to the invalid-session page', async () => {
  await context.clearCookies();
  await page.click(`${F}btnOk`);
  await page.waitForURL(/\/ui\/invalid-session$/);
  assert.match(await page.textContent('body'), /Sessão expirada por tempo de ausência\./);
  assert.equal(await page.title(), 'ZYN - Sessão Inválida');
  await page.click('text=Clique p/ retornar ao Login!');
  await page.waitForSelector(`${F}btnOk`);
});
