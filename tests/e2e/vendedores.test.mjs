// The sellers form in a real browser on the demo ERP, with the local cloud stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, D, dialog } from './sistema.mjs';

const V = '#TfrmVendedores__';
let system;
let page;

const idle = () => page.evaluate(() => window.qv.idle());

async function abre() {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="vendedorcad"]').dispatchEvent('click');
  await page.locator(V + 'ListVendedor .qv-item').first().waitFor();
  await idle();
}

async function escolhe(codigo) {
  await page.locator(V + 'ListVendedor .qv-item', { hasText: `|${codigo}|` }).click();
  await idle();
}

async function aba(nome) {
  await page.locator(V + 'UniPageControl2 > .qv-tabs .nav-link', { hasText: nome }).click();
  await idle();
}

async function vincula(email, senha) {
  await page.fill(V + 'edtEmail', email);
  await page.fill(V + 'edtEmailSenha', senha);
  await page.press(V + 'edtEmailSenha', 'Enter');
  await idle();
}

before(async () => {
  system = await startDesktop();
  page = system.page;
});

after(async () => { await system?.stop(); });

test('the menu card opens the sellers with the first one loaded', async () => {
  await abre();
  const itens = await page.locator(V + 'ListVendedor .qv-item').allInnerTexts();
  assert.ok(itens.includes('|1| - João da Silva'), itens.join());
  assert.ok(!itens.some((t) => t.startsWith('|9|')));
  assert.equal(await page.textContent(V + 'lblNomeVend'), itens[0]);
  assert.equal(await page.locator(V + 'UniPageControl2 > .qv-tabs i.fa-funnel-dollar').count(), 1);
  // The window's height counts its title bar: the form fits below it, "Fechar" in view unscrolled.
  const janela = await page.$eval('[data-form="TfrmVendedores"]', (f) => {
    const caixa = f.closest('.qv-modal');
    const fechar = document.getElementById('TfrmVendedores__btnFechar2').getBoundingClientRect();
    return { sobra: caixa.scrollHeight - caixa.clientHeight, fora: fechar.bottom - caixa.getBoundingClientRect().bottom };
  });
  assert.ok(janela.sobra <= 0 && janela.fora <= 0, JSON.stringify(janela));
  await page.click(V + 'cbVendAtivo input');
  await idle();
  assert.deepEqual(await page.locator(V + 'ListVendedor .qv-item').allInnerTexts(), ['|9| - Pedro Inativo']);
  await page.click(V + 'cbVendAtivo input');
  await idle();
});

test('general and product settings are kept after closing and reopening', async () => {
  await escolhe('1');
  await page.fill(V + 'edtDescMax', '7,5');
  await page.press(V + 'edtDescMax', 'Tab');
  await idle();
  assert.equal(await page.inputValue(V + 'edtDescMax'), '7,5');
  const flexAntes = await page.isChecked(V + 'cbFlex input');  // seller 1 uses flex in the demo
  await page.click(V + 'cbFlex input');
  await idle();
  await aba('Produtos');
  const saldos = await page.locator(V + 'cbSaldo option').allInnerTexts();
  assert.deepEqual(saldos.map((s) => s.slice(0, 3)), ['|1|', '|2|', '|4|']);
  await page.selectOption(V + 'cbPrecoPadrao', { index: 2 });
  await idle();
  await page.click(V + 'btnFechar2');
  await page.locator('[data-form="TfrmVendedores"]').waitFor({ state: 'detached' });
  await abre();
  await escolhe('1');
  assert.equal(await page.inputValue(V + 'edtDescMax'), '7,5');
  assert.equal(await page.isChecked(V + 'cbFlex input'), !flexAntes);
  await aba('Produtos');
  assert.equal(await page.$eval(V + 'cbPrecoPadrao', (s) => s.selectedIndex), 2);
});

test('the price-table rule asks first and the rule tabs show the links', async () => {
  await aba('Tabela de Preço');
  await page.click(V + 'cbHabTabPreco input');
  await dialog(page, 'Leia com atenção!');
  await page.click('.swal2-cancel');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
  await idle();
  assert.equal(await page.isChecked(V + 'cbHabTabPreco input'), false);
  await aba('Clientes');
  await page.selectOption(V + 'cbExpCli', { index: 1 });
  await idle();
  assert.ok(await page.locator(V + 'listRegiao').isVisible());
  assert.match(await page.locator(V + 'listRegiao').innerText(), /\|1\| - Zona Norte/);
  await aba('Produtos');
  await page.locator(V + 'listGrupoProd .qv-item', { hasText: '|10|' }).dblclick();
  await idle();
  assert.equal(await page.locator(V + 'listGrupoProd .qv-item').count(), 0);
});

test('binding SUP01 to the stand-in adds its card, a wrong password says so', async () => {
  await aba('Geral');
  await escolhe('SUP01');
  await vincula('vendedor3@quorvo-demo.local', 'errada');
  await dialog(page, 'Senha inválida, verifique.');
  // A button closes it; the password field shows no "********" for an account never bound.
  assert.equal(await page.getAttribute(V + 'edtEmailSenha', 'placeholder'), null);
  await page.click('.swal2-confirm');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
  await vincula('vendedor3@quorvo-demo.local', 'vendedor3');
  await page.locator(V + 'UniLabel9', { hasText: 'Usuário autenticado com sucesso!' }).waitFor();
  assert.equal(await page.$eval(V + 'UniLabel9', (l) => getComputedStyle(l).color), 'rgb(0, 128, 0)');
  assert.equal(await page.getAttribute(V + 'edtEmailSenha', 'placeholder'), '********');
  await page.click(V + 'btnFechar2');
  await page.locator(D + 'UniHTMLFrame5').getByText('Carlos Supervisor').first().waitFor();
});

test('an unknown e-mail offers the tutorial, whose popup plays the video', async () => {
  await abre();
  await escolhe('2');
  await vincula('ninguem@quorvo-demo.local', 'qualquer');
  await dialog(page, 'E-mail não encontrado.');
  await page.click('.swal2-confirm');
  await page.locator('#TfrmTutorial__UniHTMLFrame1 video').waitFor({ state: 'attached' });
  // The player speaks Portuguese: its controls and the text it shows once the film has ended.
  await page.locator('#videoTutorial .vjs-fullscreen-control').waitFor({ state: 'attached' });
  const player = await page.evaluate(() => {
    const p = videojs.getPlayer('videoTutorial');
    const texto = (s) => document.querySelector(`#videoTutorial ${s} .vjs-control-text`).textContent;
    return { mudo: texto('.vjs-mute-control'), telaCheia: texto('.vjs-fullscreen-control'),
             aoVivo: texto('.vjs-seek-to-live-control'), novamente: p.localize('Replay') };
  });
  assert.deepEqual(player, { mudo: 'Habilitar Som', telaCheia: 'Tela Cheia', aoVivo: 'Ir para o ao vivo (atrasado)',
                             novamente: 'Tocar novamente' });
  await page.click('#TfrmTutorial__btnFechar');
  await page.locator('[data-form="TfrmTutorial"]').waitFor({ state: 'detached' });
});

const corDoConfirmar = () => page.$eval('.swal2-confirm', (b) => getComputedStyle(b).backgroundColor);

test('removing João offers only the inactivation, in amber; a removal is red; Esc closes the form', async () => {
  await escolhe('SUP01');  // no orders
  await page.click(V + 'UniButton4');
  await dialog(page, 'Vendedor: Carlos Supervisor');
  assert.match(await page.textContent('.swal2-confirm'), /Confirmar Exclusão/);
  assert.equal(await corDoConfirmar(), 'rgb(204, 0, 0)');
  await page.click('.swal2-cancel');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
  await idle();
  await escolhe('1');
  await page.click(V + 'UniButton4');
  await dialog(page, 'Existem pedidos relacionados à este vendedor, impossivel excluir!');
  assert.match(await page.textContent('.swal2-confirm'), /Inativar Vendedor/);
  assert.equal(await corDoConfirmar(), 'rgb(223, 179, 0)');
  await page.click('.swal2-cancel');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  await page.locator('[data-form="TfrmVendedores"]').waitFor({ state: 'detached' });
});

// Counts the dialogs the page shows, by their text.
async function contaDialogos() {
  await page.evaluate(() => {
    window.qvDialogos = [];
    const fire = Swal.fire.bind(Swal);
    Swal.fire = (opcoes) => {
      window.qvDialogos.push((opcoes && (opcoes.text || opcoes.titleText)) || '');
      return fire(opcoes);
    };
  });
  return async (texto) => page.evaluate((t) => window.qvDialogos.filter((d) => d.includes(t)).length, texto);
}

test('binding Ana with João\'s e-mail says so once, also after clicking another seller', async () => {
  await abre();
  await escolhe('2');
  const vistos = await contaDialogos();
  await vincula('vendedor1@quorvo-demo.local', 'qualquer');
  await dialog(page, 'E-mail já cadastrado, favor tentar novamente.');
  await page.click('.swal2-confirm');
  await page.locator('.swal2-popup').waitFor({ state: 'hidden' });
  await idle();
  await escolhe('SUP01');
  await idle();
  assert.equal(await vistos('E-mail já cadastrado'), 1);
  assert.equal(await page.locator('.swal2-popup').isVisible(), false);
});

// Closes what an earlier failed test may have left open, so each test tells its own fault.
async function fechaDialogos() {
  for (let i = 0; i < 5 && await page.locator('.swal2-popup').isVisible(); i++) {
    await page.click('.swal2-confirm');
    await page.locator('.swal2-popup').waitFor({ state: 'hidden', timeout: 2000 }).catch(() => {});
  }
  await idle();
}

test('"Incluir Vendedor" is enabled again when the list or the filter brings back the general tab', async () => {
  await fechaDialogos();
  await escolhe('SUP01');
  await aba('Supervisor');
  assert.equal(await page.isDisabled(V + 'UniButton5'), true);
  await escolhe('2');
  assert.equal(await page.isDisabled(V + 'UniButton5'), false);
  await escolhe('SUP01');
  await aba('Supervisor');
  await page.click(V + 'cbVendAtivo input');
  await idle();
  assert.equal(await page.isDisabled(V + 'UniButton5'), false);
  await page.click(V + 'cbVendAtivo input');
  await idle();
});

test('a filter that leaves no seller shows nothing of the seller shown before', async () => {
  await fechaDialogos();
  // Pedro, the only inactive seller, is made active while the inactive view shows him.
  await page.click(V + 'cbVendAtivo input');
  await idle();
  await escolhe('9');
  await page.click(V + 'cbAtivo input');
  await idle();
  await page.click(V + 'cbVendAtivo input');
  await idle();
  await escolhe('1');
  assert.ok(await page.locator(V + 'pnlFilial1').count() > 0);
  await page.click(V + 'cbVendAtivo input');
  await idle();
  assert.equal(await page.locator(V + 'ListVendedor .qv-item').count(), 0);
  assert.equal(await page.textContent(V + 'lblNomeVend'), '[000] - Vendedor');
  assert.equal(await page.locator(V + 'pnlFilial1').count(), 0);
  assert.equal(await page.locator(V + 'pnlMov1').count(), 0);
  // Pedro inactive again, as the demo has him.
  await page.click(V + 'cbVendAtivo input');
  await idle();
  await escolhe('9');
  await page.click(V + 'cbAtivo input');
  await idle();
});
