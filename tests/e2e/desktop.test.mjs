// The desktop in a real browser after the login, with the local cloud stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, configure, chartDrawn, D } from './sistema.mjs';

let system;
let page;

before(async () => {
  // The automatic runs every 30 minutes: armed by the desktop, switched off by a partial load.
  system = await startDesktop(undefined, {}, [], (dir) => configure(dir, { TEMPOEXP: 30, TEMPOIMP: 30 }));
  page = system.page;
});

after(async () => { await system?.stop(); });

test('footer with the mobile version and the CNPJ digits', async () => {
  assert.match(await page.textContent(D + 'lblVersaoMob'), /23\.05\.01/);
  assert.match(await page.textContent(D + 'lblCNPJ'), /\d{14}/);
});

test('seller cards show database text as text', async () => {
  const cards = page.locator(D + 'UniHTMLFrame5');
  await cards.getByText('João da Silva').first().waitFor();
  assert.ok(await cards.getByText('Ana <b>Vendas</b> D\'Ávila').count() > 0);
  assert.equal(await cards.locator('b').count(), 0);
});

test('a menu card event answers', async () => {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="clientesalt"]').dispatchEvent('click');
  await page.getByText('Função indisponível!').first().waitFor();
});

// A window chosen from the top bar would cover the open notification panel, out of reach: the panel
// closes, and once the window is closed the bell opens and closes it again.
test('a window chosen from the top bar closes the notification panel', async () => {
  const painel = page.locator(D + 'pnlNotificacao');
  const janelas = [
    { nome: 'vendedores', abre: async () => {
      await page.hover(`${D}UniHTMLFrame1 .card:has([data-qv-event="vendedorcad"])`);
      await page.click(`${D}UniHTMLFrame1 [data-qv-event="vendedorcad"]`);
    }, form: 'TfrmVendedores', fecha: '#TfrmVendedores__btnFechar2' },
    { nome: 'configuração', abre: () => page.click(D + 'UniImage5'), form: 'TfrmConfig', fecha: '#TfrmConfig__UniButton7' },
  ];
  for (const j of janelas) {
    await page.click(D + 'imgNotif');
    await painel.waitFor({ state: 'visible' });
    await j.abre();
    await page.locator(j.fecha).waitFor({ state: 'visible' });
    await page.evaluate(() => window.qv.idle());
    assert.equal(await painel.isVisible(), false, j.nome);
    await page.click(j.fecha);
    await page.locator(`[data-form="${j.form}"]`).waitFor({ state: 'detached' });
    await page.click(D + 'imgNotif');
    await painel.waitFor({ state: 'visible' });
    await page.click(D + 'imgNotif');
    await painel.waitFor({ state: 'hidden' });
  }
});

test('the day search puts the orders on the map with their totals', async () => {
  await page.click(D + 'btnPesqPedidos');
  await page.waitForFunction(() => document.querySelectorAll('.leaflet-marker-icon').length >= 2);
  assert.match(await page.locator(D + 'listFollowUp').innerText(), /\|90001\|\s+R\$1\.234,50/);
  assert.match(await page.textContent(D + 'lblTotalLiquido'), /7\.312,00/);  // seller 1's five orders of today
});

// ------------------------------------------------------------------- charts and map as people see them

async function recalculate(from) {
  if (from) await page.fill(D + 'edtDataIni', from);
  await page.click(D + 'btnRecalcularGraf');
  await page.evaluate(() => window.qv.idle());
  await drawn('chartdiv1');
}

// A chart is drawn once its page is shown; its bars and slices then grow in.
const drawn = (id) => chartDrawn(page, id);

async function showTab(hint, id) {
  await page.click(`${D}pgEstatico > .qv-tabs li[title="${hint}"] .nav-link`);
  if (id) await drawn(id);
}

const texts = (id) => page.evaluate((i) => [...document.getElementById(i).querySelectorAll('text')]
  .map((t) => t.textContent).filter((t) => t.trim()), id);

test('the three chart tabs show their icons and keep their hints', async () => {
  await page.setViewportSize({ width: 1366, height: 768 });
  const tabs = await page.$$eval(`${D}pgEstatico > .qv-tabs li`, (lis) => lis.map((li) => {
    const r = li.querySelector('.nav-link').getBoundingClientRect();
    const icon = li.querySelector('i');
    return { hint: li.title, icon: icon ? icon.className : '', width: r.width, height: r.height,
             glyph: icon ? getComputedStyle(icon, '::before').content : '' };
  }));
  assert.deepEqual(tabs.map((t) => t.hint), ['Gráfico em Barras', 'Gráfico em Pizza', 'Gráfico em Colunas']);
  assert.match(tabs[0].icon, /fa-chart-bar/);
  assert.match(tabs[1].icon, /fa-chart-pie/);
  assert.match(tabs[2].icon, /fa-chart-bar/);
  for (const t of tabs) {
    assert.ok(t.width >= 30 && t.height >= 20, JSON.stringify(t));
    assert.notEqual(t.glyph, 'none', JSON.stringify(t));
  }
});

test('charts read in Brazilian formats, in sans-serif faces', async () => {
  await recalculate();
  const barras = await texts('chartdiv1');
  assert.ok(barras.some((t) => /^R\$ \d{1,3}(\.\d{3})+,\d{2}$/.test(t)), barras.join(' | '));  // R$ 10.642,25
  assert.ok(barras.some((t) => /^\d{1,3}(\.\d{3})+$/.test(t)), barras.join(' | '));  // an axis label like 2.000
  assert.ok(!barras.some((t) => /\d,\d{3}\b/.test(t) && !/,\d{2}$/.test(t)), barras.join(' | '));
  const fontes = await page.$$eval('#chartdiv1 [font-family], #chartdiv1 text', (els) =>
    [...new Set(els.map((e) => e.getAttribute('font-family') || getComputedStyle(e).fontFamily))]);
  for (const f of fontes) assert.match(f, /sans-serif/, fontes.join(' | '));
  await showTab('Gráfico em Pizza', 'chartpizza2');
  const pizza = await texts('chartpizza2');
  assert.ok(pizza.some((t) => /^\d+,\d%$/.test(t) || /: \d+,\d%$/.test(t)), pizza.join(' | '));
  assert.ok(!pizza.some((t) => /\d\.\d%/.test(t)), pizza.join(' | '));
  await showTab('Gráfico em Barras');
});

test('a loss is drawn left of zero and no pie shows a negative slice', async () => {
  await page.selectOption(D + 'cbTipoGraf select', { label: 'Lucro Bruto' });
  const mes = new Date(Date.now() - 30 * 86400000).toISOString().slice(0, 10);
  await recalculate(mes);
  const barras = await page.evaluate(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdiv1');
    const zero = c.xAxes.getIndex(0).valueToPoint(0).x;
    return c.series.getIndex(0).columns.values.map((col) => ({
      value: col.dataItem.valueX, left: col.pixelX, width: col.pixelWidth, zero }));
  });
  const perda = barras.find((b) => b.value < 0);
  assert.ok(perda, JSON.stringify(barras));
  assert.ok(perda.width > 5 && perda.left + perda.width <= perda.zero + 1, JSON.stringify(perda));
  await showTab('Gráfico em Pizza', 'chartpizza2');
  const fatias = await page.evaluate(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartpizza2');
    return c.series.getIndex(0).dataItems.values.map((d) => d.value);
  });
  assert.ok(fatias.length > 0 && fatias.every((v) => v > 0), JSON.stringify(fatias));
  assert.match(await page.textContent(D + 'UniHTMLFrame6'), /Fora do gráfico \(valor zero ou negativo\): \(2\)/);
  assert.ok(!(await texts('chartpizza2')).some((t) => /-\d/.test(t)));
  await showTab('Gráfico em Barras');
  await page.selectOption(D + 'cbTipoGraf select', { label: 'Movimento' });
});

// The tooltips shown while the pointer rests on each bar of a chart.
async function tooltipsOfTheBars(id) {
  await page.$eval('#' + id, (e) => e.scrollIntoView({ block: 'center' }));
  const centres = await page.evaluate((i) => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === i);
    return c.series.getIndex(0).columns.values.map((col) => {
      const r = col.group.node.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
  }, id);
  const tips = [];
  for (const p of centres) {
    await page.mouse.move(p.x, p.y);
    await page.waitForTimeout(600);
    tips.push(await page.$$eval(`#${id} [role=tooltip]`, (gs) => gs
      .filter((g) => g.getBoundingClientRect().width > 0 && !g.closest('[visibility=hidden]'))
      .map((g) => g.textContent.trim())));
  }
  await page.mouse.move(3, 3);
  return tips;
}

test('every bar shows its value: in its tooltip, and in full at its end', async () => {
  await recalculate();
  const dinheiro = /^R\$ -?\d{1,3}(\.\d{3})*,\d{2}$/;
  const tips = await tooltipsOfTheBars('chartdiv1');
  assert.ok(tips.length >= 2, JSON.stringify(tips));
  for (const t of tips) assert.ok(t.length === 1 && dinheiro.test(t[0]), JSON.stringify(tips));
  const rotulos = await page.evaluate(() => {
    const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdiv1');
    return c.series.getIndex(0).dataItems.values.map((d) => ({
      valor: d.valueX, texto: [...d.bullets][0][1].label.group.node.textContent,
      inicio: [...d.bullets][0][1].label.group.node.getBoundingClientRect().left,
      fimDaBarra: d.column.group.node.getBoundingClientRect().right }));
  });
  for (const r of rotulos) {
    assert.match(r.texto, dinheiro, JSON.stringify(rotulos));
    if (r.valor > 0) assert.ok(r.inicio >= r.fimDaBarra, JSON.stringify(rotulos));
  }
});

// The value at the end of the longest bar, as drawn: its text, its box, the part of the box its clip
// paths (its own and its groups') leave to be seen, the chart's box, and the room the plot leaves
// past the bar.
function longestBarValue() {
  const c = am4core.registry.baseSprites.find((s) => s.htmlContainer && s.htmlContainer.id === 'chartdiv1');
  const axis = c.xAxes.getIndex(0);
  const item = c.series.getIndex(0).dataItems.values.reduce((a, b) => (b.valueX > a.valueX ? b : a));
  const node = [...item.bullets][0][1].label.group.node;
  const edges = (r) => ({ l: r.left, t: r.top, r: r.right, b: r.bottom });
  const box = edges(node.getBoundingClientRect());
  let seen = { ...box };
  for (let el = node; el && !(el instanceof SVGSVGElement); el = el.parentElement) {
    const ref = (el.getAttribute('clip-path') || '').match(/#([^"')]+)/);
    if (!ref) continue;
    const m = el.getScreenCTM();
    for (const shape of document.getElementById(ref[1]).children) {
      const b = shape.getBBox();
      const a = new DOMPoint(b.x, b.y).matrixTransform(m);
      const z = new DOMPoint(b.x + b.width, b.y + b.height).matrixTransform(m);
      seen = { l: Math.max(seen.l, a.x), t: Math.max(seen.t, a.y), r: Math.min(seen.r, z.x), b: Math.min(seen.b, z.y) };
    }
  }
  return { text: node.textContent, box, seen, chart: edges(document.getElementById('chartdiv1').getBoundingClientRect()),
           room: axis.valueToPoint(axis.maxZoomed).x - axis.valueToPoint(item.valueX).x };
}

test('the longest bar\'s value shows whole, inside the chart, at both screen sizes', async () => {
  const before = page.viewportSize();
  // Today's quotes: one seller, whose bar runs to the end of the value axis.
  await page.selectOption(D + 'cbTipoMov select', { label: 'Orçamento' });
  try {
    for (const size of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
      await page.setViewportSize(size);
      await recalculate(await page.inputValue(D + 'edtDataFim'));  // the period of one day, today
      const v = await page.evaluate(longestBarValue);
      const at = `${size.width}x${size.height} ${JSON.stringify(v)}`;
      assert.match(v.text, /^R\$ \d{1,3}(\.\d{3})*,\d{2}$/, at);
      assert.ok(v.room < v.box.r - v.box.l, `the plot alone has room for the value: ${at}`);
      assert.ok(v.seen.l <= v.box.l + 0.5 && v.seen.r >= v.box.r - 0.5 && v.seen.t <= v.box.t + 0.5 &&
                v.seen.b >= v.box.b - 0.5, `the value is cut: ${at}`);
      assert.ok(v.box.l >= v.chart.l && v.box.r <= v.chart.r && v.box.t >= v.chart.t && v.box.b <= v.chart.b,
                `the value lies outside the chart: ${at}`);
    }
  } finally {
    if (before) await page.setViewportSize(before);
    await page.selectOption(D + 'cbTipoMov select', { label: 'Pré-Venda' });
  }
});

// The map's markers of the day search: their boxes and those of the map's controls.
function markerBoxes() {
  return page.evaluate((sel) => {
    const map = document.querySelector(sel).getBoundingClientRect();
    const box = (el) => { const r = el.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
    return {
      map: { l: map.left, t: map.top, r: map.right, b: map.bottom },
      markers: [...document.querySelectorAll(`${sel} .leaflet-marker-icon`)].map(box),
      controls: [...document.querySelectorAll(`${sel} .leaflet-control`)].map(box).filter((c) => c.r > c.l && c.b > c.t),
    };
  }, D + 'UniMap1');
}

test('the day search shows every located marker inside the map, clear of its controls', async () => {
  await page.click(D + 'btnPesqPedidos');
  await page.evaluate(() => window.qv.idle());
  await page.waitForFunction(() => document.querySelectorAll('.leaflet-marker-icon').length >= 5);
  await page.waitForTimeout(800);
  const linhas = await page.locator(`${D}listFollowUp .qv-item`).allInnerTexts();
  const semLocal = linhas.filter((l) => l.includes('SEM LOCALIZAÇÃO')).length;
  const { map, markers, controls } = await markerBoxes();
  const clear = markers.filter((m) => m.l >= map.l && m.t >= map.t && m.r <= map.r && m.b <= map.b &&
    controls.every((c) => m.r <= c.l || m.l >= c.r || m.b <= c.t || m.t >= c.b));
  assert.equal(markers.length, linhas.length);
  assert.ok(clear.length >= linhas.length - semLocal, JSON.stringify({ map, markers, controls }));
});

// Whether the wheel at (x, y) zoomed the map (the markers spread or gathered) and scrolled the page.
async function wheel(x, y) {
  const antes = await markerBoxes();
  const rolagem = await page.$eval(D + 'RolagemFundo', (e) => e.scrollTop);
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, -240);
  await page.waitForTimeout(700);
  const depois = await markerBoxes();
  const largura = (b) => Math.max(...b.markers.map((m) => m.l)) - Math.min(...b.markers.map((m) => m.l)) +
    Math.max(...b.markers.map((m) => m.t)) - Math.min(...b.markers.map((m) => m.t));
  return { zoomed: Math.abs(largura(depois) - largura(antes)) > 2,
           scrolled: (await page.$eval(D + 'RolagemFundo', (e) => e.scrollTop)) !== rolagem };
}

// The map in the middle of the window, with room above it to scroll up; a point inside it.
async function mapInView(where) {
  await page.$eval(D + 'UniMap1', (e) => e.scrollIntoView({ block: 'center' }));
  const b = await page.locator(D + 'UniMap1').boundingBox();
  return where === 'corner' ? { x: b.x + 80, y: b.y + b.height - 30 } : { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

test('the wheel scrolls the page over the map until the map is clicked, and again once the pointer left', async () => {
  await page.setViewportSize({ width: 1366, height: 768 });
  let p = await mapInView('middle');
  assert.deepEqual(await wheel(p.x, p.y), { zoomed: false, scrolled: true });
  p = await mapInView('corner');
  await page.mouse.click(p.x, p.y);
  await page.evaluate(() => window.qv.idle());
  assert.deepEqual(await wheel(p.x, p.y), { zoomed: true, scrolled: false });
  await page.mouse.move(5, 5);
  p = await mapInView('middle');
  assert.deepEqual(await wheel(p.x, p.y), { zoomed: false, scrolled: true });
});

test('the map\'s drawing tools speak Portuguese', async () => {
  const mapa = D + 'UniMap1';
  await page.$eval(mapa, (e) => e.scrollIntoView({ block: 'center' }));
  const poligono = page.locator(mapa + ' .leaflet-draw-draw-polygon');
  assert.equal(await poligono.getAttribute('title'), 'Desenhar um polígono');
  assert.equal(await page.getAttribute(mapa + ' .leaflet-draw-edit-edit', 'title'), 'Nenhuma forma para editar');
  assert.equal(await page.getAttribute(mapa + ' .leaflet-draw-edit-remove', 'title'), 'Nenhuma forma para apagar');
  await poligono.click();
  const acoes = page.locator(mapa + ' .leaflet-draw-actions:visible a');
  assert.deepEqual(await acoes.allInnerTexts(), ['Finalizar', 'Apagar último ponto', 'Cancelar']);
  const b = await page.locator(mapa).boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  assert.equal(await page.textContent(mapa + ' .leaflet-draw-tooltip'), 'Clique para começar a desenhar a forma.');
  await acoes.filter({ hasText: 'Cancelar' }).click();
  await page.mouse.move(5, 5);
});

// ------------------------------------------------------------------- a double click on a load

// Clicks a menu card twice before the first click's answer came, as a quick double click does,
// and returns the server's answers to both once the outbound form is on the page.
async function doubleClickCard(event) {
  const answers = [];
  const listener = (response) => {
    const request = response.request();
    if (request.method() !== 'POST' || !request.url().endsWith('ui/event')) return;
    if (JSON.parse(request.postData() || '{}').event === event) answers.push(response.json());
  };
  page.on('response', listener);
  try {
    await page.locator(`${D}UniHTMLFrame1 [data-qv-event="${event}"]`).evaluate((card) => {
      card.click();
      card.click();
    });
    await page.locator('.qv-form[data-form="TfrmSinc"]').waitFor();
    await page.evaluate(() => window.qv.idle());
    for (let i = 0; i < 100 && answers.length < 2; i++) await page.waitForTimeout(50);
  } finally {
    page.off('response', listener);
  }
  return Promise.all(answers);
}

for (const { event, load } of [{ event: 'sincronizeenv', load: 'Enviar' }, { event: 'clientescomp', load: 'Clientes → Completa' }]) {
  test(`a double click on ${load} says nothing of the user's own run and leaves the timers off`, async () => {
    const [, second] = await doubleClickCard(event);
    assert.ok(second, 'the second click was answered');
    assert.deepEqual((second.commands || []).filter((c) => c.op === 'message'), []);
    const timers = (second.updates || []).filter((u) => u.form === 'TPrincDesktop' && /^Tempo(Exp|Imp)$/.test(u.control));
    assert.deepEqual(timers, []);
    await page.locator('.qv-form[data-form="TfrmSinc"]').waitFor({ state: 'detached', timeout: 120000 });
    assert.equal(await page.locator('.swal2-popup', { hasText: 'Já existe uma sincronização em andamento.' }).count(), 0);
    assert.match(await page.locator(D + 'listaLog').innerText(), /Exportação Finalizada/);
  });
}
