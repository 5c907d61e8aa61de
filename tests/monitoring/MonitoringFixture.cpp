/*
 * Writes test rows straight into the ERP tables through the session's connection: orders into
 * TMOV, items into TMOVITENS and logos into GFILIAL, all for company 1. SetUp first builds the
 * desktop fixture and then registers the monitoring reports and the choice lists on its
 * application.
 */
#include "tests/monitoring/MonitoringFixture.h"

#include "monitoring/RegistroRelatorios.h"
#include "sellers/FormEscolha.h"

namespace qv::testes {

void MonitoringTest::SetUp() {
  DesktopTest::SetUp();
  monitoring::RegistraRelatorios(sm_->Aplicacao());
  sellers::RegistraListasEscolha(sm_->Aplicacao());  // the review's customer-type search
}

// The net value is spliced into the statement as text, so tests can pass decimal literals like
// "100"; every other field is bound. Customer C00001, longitude -56.1 and the zero gross, discount
// and freight values are fixed. With numero empty, order 7 gets NUMEROMOV "N7".
void MonitoringTest::InserePedido(const Pedido& p) {
  sm_->Conexao().execute(
      "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, CODCFO, CODVEN1, CODTMV, "
      "VALORBRUTO, VALORLIQUIDO, VALORDESC, VALORDESP, VALORFRETE, VALORTOTALFLEX, LATITUDE, LONGITUDE, IDMOVMOBILE) "
      "VALUES (1, :ID, :FILIAL, :NUM, :DATA, '1', :STATUS, 'C00001', :VEN, :TMV, 0, " + p.liquido +
          ", 0, 0, 0, 0, :LAT, -56.1, :MOB)",
      {{"ID", p.idmov},
       {"FILIAL", p.filial},
       {"NUM", p.numero.empty() ? "N" + std::to_string(p.idmov) : p.numero},
       {"DATA", p.data},
       {"STATUS", p.status},
       {"VEN", p.codven},
       {"TMV", p.codtmv},
       {"LAT", p.latitude},
       {"MOB", p.idmovmobile}});
}

// Column order matters: preco lands in PRECOUNITARIO, custo in VALORUNITARIO and total in
// VALORTOTALITEM. All three are spliced in as SQL literals, and unit UN and PRECOUNITARIOSELEC 1
// are fixed.
void MonitoringTest::InsereItem(int64_t idmov, int nseq, const std::string& quantidade, const std::string& preco,
                                const std::string& total, const std::string& flex, const std::string& custo) {
  sm_->Conexao().execute(
      "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORUNITARIO, "
      "VALORTOTALITEM, VALORCONSUMOFLEX, PRECOUNITARIOSELEC) VALUES (1, :ID, :NSEQ, :PRD, 'UN', " +
          quantidade + ", " + preco + ", " + custo + ", " + total + ", " + flex + ", 1)",
      {{"ID", idmov}, {"NSEQ", nseq}, {"PRD", "P" + std::to_string(nseq)}});
}

// Stores the given bytes as the logo of one branch of company 1.
void MonitoringTest::PoeLogo(const std::string& bytes, int filial) {
  sm_->Conexao().execute("UPDATE GFILIAL SET LOGOTIPO = :LOGO WHERE CODEMPRESA = 1 AND CODFILIAL = :F",
                         {{"LOGO", bytes}, {"F", filial}});
}

}  // namespace qv::testes
