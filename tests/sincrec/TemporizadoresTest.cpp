// The desktop's automatic export and import timers, and their re-arming when an inbound run ends.
#include <climits>

#include "tests/sincrec/SincRecFixture.h"

using namespace qv::sync;
using qv::server::TPrincDesktop;
using qv::testes::SincRecTest;

namespace {

constexpr const char* kDesktop = "TPrincDesktop";

class TemporizadoresTest : public SincRecTest {
 protected:
  void Periodos(std::optional<int64_t> exportacao, std::optional<int64_t> importacao) {
    sm_->ComConfig([&](qv::db::MemTable& t) {
      const auto poe = [&](const char* coluna, std::optional<int64_t> v) {
        if (v)
          t.set(0, coluna, *v);
        else
          t.setNull(0, coluna);
      };
      poe("TEMPOEXP", exportacao);
      poe("TEMPOIMP", importacao);
    });
    ASSERT_EQ(sm_->SalvaConfig(), "");
  }
  static std::vector<std::string> Textos(const std::vector<qv::ui::Json>& comandos) {
    std::vector<std::string> textos;
    for (const auto& c : comandos) textos.push_back(c["text"]);
    return textos;
  }
};

}  // namespace

// While any session synchronises both ticks do nothing and the timers keep running; then the
// export tick starts the full load and the import tick opens the run of every seller.
TEST_F(TemporizadoresTest, TicksEsperamASincronizacaoEmAndamento) {
  Periodos(30, 40);
  auto d = Desktop();
  ASSERT_TRUE(sm_->TentaIniciarSincronizacao());  // another session's run
  d->ClearCommands();
  d->Tick(kDesktop, "TempoExp");
  d->Tick(kDesktop, "TempoImp");
  EXPECT_TRUE(d->Commands().empty());
  EXPECT_TRUE(aberto_.envios.empty());
  EXPECT_FALSE(d->OnPage("TfrmSincRec"));
  EXPECT_TRUE(D(*d).TempoExp.Enabled());
  EXPECT_TRUE(D(*d).TempoImp.Enabled());
  sm_->FimSincronizacao();

  d->Tick(kDesktop, "TempoExp");
  ASSERT_EQ(aberto_.envios.size(), 1u);
  EXPECT_EQ(aberto_.envios[0].tag, 0);  // the full load, without the payment-term count

  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  d->Tick(kDesktop, "TempoImp");
  ASSERT_TRUE(d->OnPage("TfrmSincRec"));
  EXPECT_EQ(d->Get<TfrmSincRec>().FVendedorFiltro, "");
  ASSERT_TRUE(d->Get<TfrmSincRec>().EsperaDownload(std::chrono::seconds(10)));
  Processa(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 1);
}

// A user without the right: the tick stops its own timer with the message; the other runs on.
TEST_F(TemporizadoresTest, SemDireitoParaOProprioTemporizador) {
  Periodos(30, 45);
  auto d = Desktop("VENDAS", "senha");
  d->ClearCommands();
  d->Tick(kDesktop, "TempoImp");
  EXPECT_EQ(
      Textos(d->Messages()),
      std::vector<std::string>{"Usuário sem acesso p/ receber carga, impossivel utilizar importação automática."});
  EXPECT_FALSE(D(*d).TempoImp.Enabled());
  EXPECT_TRUE(D(*d).TempoExp.Enabled());
  d->Tick(kDesktop, "TempoImp");  // a stopped timer raises nothing
  EXPECT_EQ(d->Messages().size(), 1u);

  d->Tick(kDesktop, "TempoExp");
  EXPECT_EQ(Textos(d->Messages()).back(),
            "Usuário sem acesso p/ enviar carga, impossivel utilizar exportação automática.");
  EXPECT_FALSE(D(*d).TempoExp.Enabled());
  EXPECT_FALSE(d->OnPage("TfrmSincRec"));
  EXPECT_TRUE(aberto_.envios.empty());
}

TEST_F(TemporizadoresTest, ExportacaoSemOFormularioDeEnvioAvisaIndisponivel) {
  Periodos(30, 40);
  qv::server::Aberturas().envio = nullptr;
  auto d = Desktop();
  d->ClearCommands();
  d->Tick(kDesktop, "TempoExp");
  EXPECT_EQ(Textos(d->Toasts()), std::vector<std::string>{"Função indisponível!"});
  EXPECT_TRUE(D(*d).TempoExp.Enabled());
}

// The end of a run arms both timers again by the rule: 30 minutes or more arm, 0 switches off,
// anything else leaves the timer as it was (here stopped by a partial load).
TEST_F(TemporizadoresTest, FimDaCorridaRearmaPelaRegra) {
  struct Caso {
    std::optional<int64_t> exp, imp;
    int intervaloExp, intervaloImp;  // 0: stays off
  };
  for (const auto& c : std::vector<Caso>{{30, 45, 1'800'000, 2'700'000},
                                         {0, 45, 0, 2'700'000},
                                         {29, 30, 0, 1'800'000},
                                         {std::nullopt, 1'000'000, 0, INT_MAX}}) {
    SCOPED_TRACE(c.intervaloImp);
    Periodos(40, 40);
    auto d = Desktop();
    d->Ajax(kDesktop, "UniHTMLFrame1", "clientescomp");  // stops both
    ASSERT_FALSE(D(*d).TempoExp.Enabled());
    Periodos(c.exp, c.imp);
    Corrida(*d);
    auto& desk = D(*d);
    EXPECT_EQ(desk.TempoExp.Enabled(), c.intervaloExp > 0);
    EXPECT_EQ(desk.TempoImp.Enabled(), c.intervaloImp > 0);
    if (c.intervaloExp > 0) EXPECT_EQ(desk.TempoExp.Interval(), c.intervaloExp);
    if (c.intervaloImp > 0) EXPECT_EQ(desk.TempoImp.Interval(), c.intervaloImp);
  }
}
