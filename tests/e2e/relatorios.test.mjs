// The desktop's charts, the follow-up print and the pre-registration review in a real browser,
// with the cloud stand-in and the web stand-in answering the postal codes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startCloud, startSystem, startWebServices, enter, dialog, confirm, chartDrawn, D } from './sistema.mjs';

const R = '#TfrmPreCadastroCliente__';
let cloud;
let web;
let system;
let page;
const consoleErrors = [];
const foreignRequests = [];

before(async () => {
  cloud = await startCloud();
  web = await startWebServices();
  system = await startSystem({ env: { ...cloud.env, QV_CEP_URL: web.url } });
  page = system.page;
  const origin = new URL(page.url()).origin;
  // The map's tiles come from the configured tile server (unreachable here): they are not the charts'.
  const tile = (url) => /\/\d+\/\d+\/\d+\.png/.test(url);
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('requestfailed', (r) => { if (!tile(r.url())) consoleErrors.push(`failed: ${r.url()}`); });
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(origin) && !url.startsWith('data:') && !tile(url)) foreignRequests.push(url);
  });
  await enter(page, 'ADMIN', '123');
  await page.locator(D + 'lblCNPJ').waitFor({ state: 'visible' });
});

after(async () => {
  await system?.stop();
  await web?.stop();
  await cloud?.stop();
});

// The PDF behind the viewer's frame, fetched with the session's cookie, as text.
async function pdfOfViewer() {
  const frame = page.locator('#TfrmVisualizaReport__UniURLFrame1 iframe');
  await frame.waitFor({ state: 'attached' });
  const src = await frame.getAttribute('src');
  const res = await page.request.get(new URL(src, page.url()).href);
  assert.equal(res.status(), 200);
  assert.equal(res.headers()['content-type'], 'application/pdf');
  const folder = mkdtempSync(path.join(tmpdir(), 'qv-pdf-'));
  try {
    const file = path.join(folder, 'impresso.pdf');
    writeFileSync(file, await res.body());
    return execFileSync('pdftotext', ['-layout', file, '-']).toString();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function closeViewer() {
  await page.click('#TfrmVisualizaReport__btnFechar');
  await page.locator('#TfrmVisualizaReport__UniURLFrame1').waitFor({ state: 'detached' });
}

test('the charts draw from the bundled library, with no console error and nothing fetched elsewhere', async () => {
  await page.locator('#chartdiv1 svg').first().waitFor();
  await page.click(D + 'btnRecalcularGraf');
  await page.locator('#chartdiv1 svg').first().waitFor();
  // The frame's old chart was disposed of: one chart per container.
  const charts = await page.evaluate(() => am4core.registry.baseSprites.filter(
    (s) => s.htmlContainer && s.htmlContainer.id === 'chartdiv1').length);
  assert.equal(charts, 1);
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(foreignRequests, []);
});

// The labels of the dynamic chart's pies as they read on the page: each label's text and whether
// it runs left to right, level, from its first letter to its last.
function pieLabels() {
  return page.evaluate(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdivdin');
    const pies = c.children.values.filter((x) => x.className === 'PieChart');
    return pies.map((pie) => pie.series.getIndex(0).dataItems.values.filter((d) => d.visible).map((d) => {
      const text = d.label.group.node.querySelector('text');
      const n = text.getNumberOfChars();
      const m = text.getScreenCTM();
      const first = text.getStartPositionOfChar(0).matrixTransform(m);
      const last = text.getEndPositionOfChar(n - 1).matrixTransform(m);
      return { texto: text.textContent, emPe: last.x > first.x && Math.abs(last.y - first.y) < 2 };
    }));
  });
}

test('the dynamic pies read upright, and the empty one says it has no data', async () => {
  await page.click(D + 'UniButton2');
  await page.locator('#chartdivdin svg').first().waitFor({ state: 'visible' });
  await chartDrawn(page, 'chartdivdin');
  const [esquerda, direita] = await pieLabels();
  assert.ok(esquerda.length >= 2, JSON.stringify(esquerda));
  for (const r of esquerda) assert.ok(r.emPe && /^\S+: \d+,\d%$/.test(r.texto), JSON.stringify(esquerda));
  assert.deepEqual(direita, [{ texto: 'Sem dados', emPe: true }]);
});

test('a slice of the dynamic chart dragged across the line moves to the other pie', async () => {
  await page.click(D + 'UniButton2');
  await page.locator('#chartdivdin svg').first().waitFor({ state: 'visible' });
  await page.locator('#chartdivdin').scrollIntoViewIfNeeded();  // the mouse acts inside the window only
  // Seller 1's slice in the left pie (entry 0 is the grey placeholder).
  const where = await page.waitForFunction(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdivdin');
    if (!c || !c.children) return null;
    const pies = c.children.values.filter((x) => x.className === 'PieChart');
    const series = pies[0].series.getIndex(0);
    const slice = series.slices.getIndex(1);
    if (!slice || series.dataItems.getIndex(0).visible || c.pixelWidth === 0) return null;
    // The middle of the slice, where its tooltip points.
    const p = am4core.utils.spritePointToDocument({ x: slice.tooltipX, y: slice.tooltipY }, slice);
    const box = c.htmlContainer.getBoundingClientRect();
    return { x: p.x - window.scrollX, y: p.y - window.scrollY, right: box.x + box.width * 0.8 };
  }, null, { timeout: 10000 });
  const p = await where.jsonValue();
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move((p.x + p.right) / 2, p.y, { steps: 5 });
  await page.mouse.move(p.right, p.y, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdivdin');
    const pies = c.children.values.filter((x) => x.className === 'PieChart');
    const left = pies[0].series.getIndex(0).dataItems.getIndex(1);
    const right = pies[1].series.getIndex(0).dataItems.getIndex(1);
    return !left.visible && right.visible;
  }, null, { timeout: 5000 });
  await page.click(D + 'UniButton3');
});

test('gross profit has no dynamic view', async () => {
  await page.selectOption(D + 'cbTipoGraf select', { label: 'Lucro Bruto' });
  await page.locator(D + 'cbTipoMov').waitFor({ state: 'hidden' });
  await page.click(D + 'UniButton2');
  await dialog(page, 'Não é possivel visualizar estes dados com a opção Lucro Bruto.');
  await confirm(page);
  await page.selectOption(D + 'cbTipoGraf select', { label: 'Movimento' });
});

test('the follow-up print opens the located orders of the day as a PDF', async () => {
  await page.click(D + 'btnFollowUp');
  await page.click(D + 'btnPesqPedidos');
  await page.locator(D + 'listFollowUp .qv-item').first().waitFor();
  await page.click(D + 'UniButton1');
  const text = await pdfOfViewer();
  assert.match(text, /Follow Up/);
  assert.match(text, /90006/);           // north of the equator
  assert.doesNotMatch(text, /90005/);    // without location
  assert.match(text, /Total Geral R\$:\s+7\.236,60/);
  await closeViewer();
});

test('the review stores on leaving, fills the city from the CEP, prints and approves', async () => {
  const line = page.locator(D + 'listFollowUp .qv-item', { hasText: 'C00101' });
  await line.dblclick();
  await page.locator(R + 'edtRazaoSocial').waitFor({ state: 'visible' });
  // Leaving an edit stores it; the print of a focused edit stores it first.
  await page.fill(R + 'edtRazaoSocial', 'Armazém Gaúcho Revisado Ltda');
  await page.locator(R + 'edtNumero').focus();
  await page.fill(R + 'edtNomeFantasia', 'Gaúcho Revisado');
  await page.click(R + 'UniButton2');
  const text = await pdfOfViewer();
  assert.match(text, /Armazém Gaúcho Revisado Ltda/);
  assert.match(text, /Gaúcho Revisado/);
  assert.match(text, /Fundos/);
  await closeViewer();
  // Enter in the CEP fills the city from the stand-in.
  await page.fill(R + 'edtCidade', '');
  await page.fill(R + 'edtCepEndereco', '95020-190');
  await page.press(R + 'edtCepEndereco', 'Enter');
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'Caxias do Sul', R + 'edtCidade');
  await page.click(R + 'UniButton4');
  await dialog(page, 'Aprovar Cadastro?');
  await confirm(page);
  await page.click(R + 'UniButton1');
  await page.locator(R + 'edtRazaoSocial').waitFor({ state: 'detached' });
  // Opened again, it shows what was stored.
  await line.dblclick();
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === 'Armazém Gaúcho Revisado Ltda',
    R + 'edtRazaoSocial');
  assert.equal(await page.inputValue(R + 'edtCepEndereco'), '95020-190');
});
