/*
 * Throttles login attempts with three counts of failures: by client address, by account, and by
 * account plus a known browser. Espera is asked before an attempt; the caller then reports Falhou
 * or Acertou. Past the free failures the pause doubles with each failure. While an account is
 * paused, waiting addresses queue and take turns once the pause ends. One mutex guards all three
 * counts.
 */
#include "server/TentativasLogin.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace qv::server {

namespace {

using std::chrono::milliseconds;

milliseconds Ate(TentativasLogin::Clock::time_point momento, TentativasLogin::Clock::time_point agora) {
  // Rounding up means a leftover of 0.3 ms reports 1 ms. A result of 0 would otherwise mean "go
  // ahead" while the pause still runs.
  return agora >= momento ? milliseconds(0) : std::chrono::ceil<milliseconds>(momento - agora);
}

// The key of a known browser's own count.
std::string Propria(const TentativasLogin::Tentativa& t) { return t.conta + '\n' + t.navegador; }

}  // namespace

milliseconds TentativasLogin::Contagem::Pausa(int falhas) const {
  if (falhas < regras.livres) return milliseconds(0);
  const int dobras = std::min(falhas - regras.livres, 16);
  // The doublings are capped at 16 so the shift cannot overflow. For example, with livres 3 and
  // inicial 1 s, 5 failures give 2 doublings, so 4 s, never more than maxima.
  return std::min<milliseconds>(regras.maxima, regras.inicial * (1LL << dobras));
}

void TentativasLogin::Contagem::Remove(std::map<std::string, Registro>::iterator it) {
  // naFila must stay equal to the sum of all queue lengths, so a removed record's queued addresses
  // are subtracted first.
  naFila -= it->second.fila.size();
  registros.erase(it);
}

void TentativasLogin::Contagem::Remove(const std::string& chave) {
  if (auto it = registros.find(chave); it != registros.end()) Remove(it);
}

void TentativasLogin::Contagem::Esquece(Clock::time_point agora) {
  for (auto it = registros.begin(); it != registros.end();) {
    // The iterator is advanced before erase, so the loop never touches an erased node.
    auto atual = it++;
    if (agora - atual->second.ultimaFalha >= regras.janela) Remove(atual);
  }
}

milliseconds TentativasLogin::Contagem::Falta(const std::string& chave, Clock::time_point agora) const {
  auto it = registros.find(chave);
  if (it == registros.end() || it->second.falhas < regras.livres) return milliseconds(0);
  return Ate(it->second.liberadoEm, agora);
}

void TentativasLogin::Contagem::Reserva(const std::string& chave, Clock::time_point agora) {
  auto it = registros.find(chave);
  // An attempt that passes while past the free count starts a fresh pause at once. A second
  // attempt right behind it must wait, even before any failure is reported.
  if (it != registros.end() && it->second.falhas >= regras.livres) it->second.liberadoEm = agora + Pausa(it->second.falhas);
}

void TentativasLogin::Contagem::Falhou(const std::string& chave, Clock::time_point agora) {
  // Only a new key can grow the map beyond kMaxRegistros; an existing key just updates its record.
  if (registros.size() >= kMaxRegistros && !registros.contains(chave)) AbreEspaco();
  Registro& r = registros[chave];
  ++r.falhas;
  r.ultimaFalha = agora;
  r.liberadoEm = agora + Pausa(r.falhas);
}

// Room for new keys: an eighth of the records goes, those that hold least first (still without
// a pause, then the oldest last failure).
void TentativasLogin::Contagem::AbreEspaco() {
  using Item = std::map<std::string, Registro>::iterator;
  std::vector<Item> itens;
  itens.reserve(registros.size());
  for (auto it = registros.begin(); it != registros.end(); ++it) itens.push_back(it);
  // false sorts before true, so records still within the free failures go first, and among equals
  // the older last failure goes first.
  const auto peso = [&](Item it) { return std::tuple(it->second.falhas >= regras.livres, it->second.ultimaFalha); };
  // At least one record is removed even when fewer than eight exist; for 800 records, 100 go.
  const auto fim = itens.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, itens.size() / 8));
  std::nth_element(itens.begin(), fim - 1, itens.end(), [&](Item a, Item b) { return peso(a) < peso(b); });
  std::for_each(itens.begin(), fim, [&](Item it) { Remove(it); });
}

// Once the account's pause is over, the check belongs to the first address of its queue for kVez;
// an address that lets its turn go by leaves the queue and the next one's turn begins.
milliseconds TentativasLogin::Contagem::FaltaVez(const std::string& chave, const std::string& endereco,
                                                 Clock::time_point agora) {
  auto it = registros.find(chave);
  if (it == registros.end()) return milliseconds(0);
  Registro& r = it->second;
  while (!r.fila.empty()) {
    // Each turn starts where the previous one ended, or at the end of the pause if that is later.
    const auto fimDaVez = std::max(r.liberadoEm, r.inicioVez) + kVez;
    // Only the head address may try now; the others wait for the head's turn to end.
    if (agora < fimDaVez) return r.fila.front() == endereco ? milliseconds(0) : Ate(fimDaVez, agora);
    r.fila.pop_front();
    --naFila;
    r.inicioVez = fimDaVez;
  }
  return milliseconds(0);
}

void TentativasLogin::Contagem::Aguarda(const std::string& chave, const std::string& endereco) {
  auto it = registros.find(chave);
  // Queues are bounded per account (kMaxFila) and in total (kMaxNaFila). An address already queued
  // is not added twice, and without a record there is nothing to queue on.
  if (it == registros.end() || it->second.fila.size() >= kMaxFila || naFila >= kMaxNaFila) return;
  auto& fila = it->second.fila;
  if (std::find(fila.begin(), fila.end(), endereco) != fila.end()) return;
  fila.push_back(endereco);
  ++naFila;
}

void TentativasLogin::Contagem::Atendido(const std::string& chave, const std::string& endereco,
                                         Clock::time_point agora) {
  auto it = registros.find(chave);
  if (it == registros.end() || it->second.fila.empty() || it->second.fila.front() != endereco) return;
  it->second.fila.pop_front();
  --naFila;
  // The next address's turn is counted from this attempt.
  it->second.inicioVez = agora;
}

// What has been quiet long enough goes, looked for at most once a second.
void TentativasLogin::Esquece(Clock::time_point agora) {
  // A clock reading earlier than the last sweep forces a sweep, and varridoEm_ is reset to that
  // reading.
  if (agora - varridoEm_ < std::chrono::seconds(1) && agora >= varridoEm_) return;
  varridoEm_ = agora;
  enderecos_.Esquece(agora);
  contas_.Esquece(agora);
  proprias_.Esquece(agora);
}

std::optional<milliseconds> TentativasLogin::Espera(const Tentativa& t, Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  Esquece(agora);
  // A known browser is judged only by its own count, so failures from other addresses on the same
  // account do not lock it out.
  if (!t.navegador.empty()) {
    const std::string chave = Propria(t);
    if (const auto falta = proprias_.Falta(chave, agora); falta.count() > 0) return falta;
    proprias_.Reserva(chave, agora);
    return std::nullopt;
  }
  auto daConta = contas_.Falta(t.conta, agora);
  // Once the account's own pause is over, the queue's turn decides; an address that must wait
  // joins the queue.
  if (daConta.count() == 0) daConta = contas_.FaltaVez(t.conta, t.endereco, agora);
  if (daConta.count() > 0) contas_.Aguarda(t.conta, t.endereco);
  // The longer of the address's wait and the account's wait is returned.
  const auto falta = std::max(enderecos_.Falta(t.endereco, agora), daConta);
  if (falta.count() > 0) return falta;
  enderecos_.Reserva(t.endereco, agora);
  contas_.Reserva(t.conta, agora);
  // Only a passed check reserves the next pause on both counts and ends this address's turn.
  contas_.Atendido(t.conta, t.endereco, agora);
  return std::nullopt;
}

void TentativasLogin::Falhou(const Tentativa& t, Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  // A known browser's failure counts only against its own key.
  if (!t.navegador.empty()) return proprias_.Falhou(Propria(t), agora);
  enderecos_.Falhou(t.endereco, agora);
  contas_.Falhou(t.conta, agora);
}

void TentativasLogin::Acertou(const Tentativa& t, Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  if (!t.navegador.empty()) {
    proprias_.Remove(Propria(t));
  } else {
    enderecos_.Remove(t.endereco);
    contas_.Remove(t.conta);
  }
}

std::size_t TentativasLogin::Guardados() {
  std::lock_guard lk(mutex_);
  std::size_t total = 0;
  // Counts records and queued addresses together, across all three counts.
  for (const Contagem* c : {&enderecos_, &contas_, &proprias_}) total += c->registros.size() + c->naFila;
  return total;
}

}  // namespace qv::server
