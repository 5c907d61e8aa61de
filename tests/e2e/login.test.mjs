// The road into the system in a real browser: the server executable on a fresh demo ERP,
// the first setup and the upgrade offered and confirmed, a wrong password, then the desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSystem, enter, dialog, confirm, L } from './sistema.mjs';

let system;
let page;

before(async () => {
  system = await startSystem({ erpArgs: ['--erp-puro'] });
  page = system.page;
});

after(async () => { await system?.stop(); });

test('login page in Portuguese with the mobile version', async () => {
  await page.locator(L + 'lblVersaoMob').waitFor();
  assert.equal(await page.textContent(L + 'lblVersaoMob'), 'Versão Mobile: 23.05.01');
  assert.match(await page.textContent(L + 'UniLabel6'), /Seja Bem Vindo/);
});

// No list of databases on this machine: its close button and Esc go back to the configuration,
// also after a reload has shown the list again.
test('the list of databases goes back to the configuration', async () => {
  const config = '[data-form="TfrmConfig"]';
  const bases = '[data-form="TfrmBasesZYN"]';
  const abreLista = async () => {
    await page.click('#TfrmConfig__UniButton2');
    await dialog(page, 'Erro ao localizar o ZYN Base');
    await confirm(page);
    await page.locator(bases).waitFor();
  };
  await page.click(L + 'UniLabel1');
  await page.locator(config).waitFor();
  await abreLista();
  await page.click('#TfrmBasesZYN__btnFechar');
  await page.locator(bases).waitFor({ state: 'detached' });
  assert.ok(await page.locator(config).isVisible());
  await abreLista();
  await page.reload();
  await page.locator(bases).waitFor();
  await page.keyboard.press('Escape');
  await page.locator(bases).waitFor({ state: 'detached' });
  assert.ok(await page.locator(config).isVisible());
  await page.click('#TfrmConfig__UniButton7');
  await page.locator(config).waitFor({ state: 'detached' });
});

test('first setup, upgrade, wrong password, then the desktop', async () => {
  await enter(page, 'ADMIN', '123');
  await dialog(page, '1º Configuração não efetuada, deseja configurar agora?');
  await page.click('.swal2-confirm');
  await dialog(page, 'Parabéns sua configuração foi efetuada!');
  await confirm(page);

  await page.click(L + 'btnAcessar');
  await dialog(page, 'Seu banco de dados está desatualizado, deseja atualizá-lo?');
  await page.click('.swal2-confirm');
  await dialog(page, 'Banco de Dados atualizado com sucesso!');
  await confirm(page);

  await enter(page, 'ADMIN', 'errada');
  await dialog(page, 'Usuário ou senha inválido, verifique!');
  await confirm(page);

  await enter(page, 'admin', '123');
  await page.locator('#TPrincDesktop__lblVersao').waitFor({ state: 'visible' });
  assert.equal(await page.locator(L + 'edtLogin').count(), 0);
});

// The session the page held is unknown to the server's new run: the page says it was the restart.
test('after a server restart the page says the session ended because of it', async () => {
  await page.locator('#splash').waitFor({ state: 'hidden' });
  await system.restartServer();
  // Any request tells it (a timer's may come first).
  await page.locator('#TPrincDesktop__btnPesqPedidos').dispatchEvent('click').catch(() => {});
  await page.waitForURL(/\/ui\/invalid-session\?reason=serverRestarted$/);
  assert.match(await page.textContent('body'), /Sessão encerrada porque o servidor foi reiniciado\. Entre novamente\./);
  assert.doesNotMatch(await page.textContent('body'), /tempo de ausência/);
  await page.click('text=Clique p/ retornar ao Login!');
  await page.locator(L + 'edtLogin').waitFor();
});
