// The web services stand-in: the distance answer computed from the two points, the switches of
// each service and its request counter, seen through a real HTTP client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud/Http.h"
#include "webstub/ServicoDistancia.h"
#include "webstub/WebStub.h"

namespace qv::webstub {
namespace {

class WebStubTest : public ::testing::Test {
 protected:
  WebStubTest() { stub.start(); }

  // Short connect and total timeouts of 500 ms make a service that never answers fail the call
  // quickly instead of stalling the test. The Result is false when no HTTP answer arrived at all.
  cloud::Result<cloud::HttpResponse> Get(const std::string& alvo) const {
    cloud::Timeouts curtos;
    curtos.connect = curtos.total = std::chrono::milliseconds(500);
    return cloud::HttpClient(curtos).send({"GET", stub.baseUrl() + alvo});
  }

  WebStub stub{WebStubOptions{"127.0.0.1", 0, "chave-teste"}};
};

// Carries the fixture's key, so it passes the key check. The service keeps the target exactly as
// sent, so UltimoAlvo is compared with this same text.
constexpr const char* kCuiabaVarzea =
    "/maps/api/distancematrix/json?origins=%22-15.60,-56.10%22%7C&destinations=%22-15.65,-56.13%22%7C"
    "&sensor=false%7C&key=chave-teste";

TEST_F(WebStubTest, DistanceIsComputedFromBothPointsAndCounted) {
  const auto answer = Get(kCuiabaVarzea);
  ASSERT_TRUE(answer);
  const auto json = nlohmann::json::parse(answer->body);
  const auto& element = json["rows"][0]["elements"][0];
  const long long metros = MetrosEstrada({-15.60, -56.10}, {-15.65, -56.13});
  EXPECT_GT(metros, 6000);
  EXPECT_LT(metros, 10000);
  EXPECT_EQ(element["distance"]["text"], TextoDistancia(metros));
  EXPECT_EQ(element["duration"]["text"], TextoDuracao(SegundosEstrada(metros)));
  // Only the distance service counts this request; the map service still reads 0, so each service
  // keeps its own counter.
  EXPECT_EQ(stub.servico("distancia").Pedidos(), 1);
  EXPECT_EQ(stub.servico("distancia").UltimoAlvo(), kCuiabaVarzea);
  EXPECT_EQ(stub.servico("mapa").Pedidos(), 0);
}

TEST_F(WebStubTest, AnswersWithoutTextsForABadKeyOrPoint) {
  struct Caso { const char* alvo; const char* status; };
  for (const auto& c : std::vector<Caso>{
           {"/maps/api/distancematrix/json?origins=1,2&destinations=3,4&key=outra", "REQUEST_DENIED"},
           {"/maps/api/distancematrix/json?origins=abc&destinations=3,4&key=chave-teste", "NOT_FOUND"}}) {
    SCOPED_TRACE(c.alvo);
    const auto answer = Get(c.alvo);
    ASSERT_TRUE(answer);
    const auto json = nlohmann::json::parse(answer->body);
    // A refused key or an unreadable point still gets a JSON answer, but it has no "text" member
    // anywhere and names the expected status.
    EXPECT_EQ(json.dump().find("\"text\""), std::string::npos);
    EXPECT_NE(json.dump().find(c.status), std::string::npos);
  }
}

TEST_F(WebStubTest, SwitchesFailEachServiceOnItsOwn) {
  auto& distancia = stub.servico("distancia");
  struct Caso { Falha falha; bool responde; long status; bool json; };
  // Nenhuma comes last, so the loop ends with the service switched back to normal answers.
  for (const auto& c : std::vector<Caso>{{Falha::Erro500, true, 500, false},
                                         {Falha::JsonInvalido, true, 200, false},
                                         {Falha::SemResposta, false, 0, false},
                                         {Falha::Nenhuma, true, 200, true}}) {
    SCOPED_TRACE(static_cast<int>(c.falha));
    distancia.SetFalha(c.falha);
    const auto answer = Get(kCuiabaVarzea);
    ASSERT_EQ(static_cast<bool>(answer), c.responde);
    // With SemResposta nothing arrives before the 500 ms timeout, so there is no status or body to
    // check.
    if (!answer) continue;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(nlohmann::json::accept(answer->body), c.json);
  }
  // All four requests count, including the one that got no answer.
  EXPECT_EQ(distancia.Pedidos(), 4);
  const auto mapa = Get("/maps/@-15.6,-56.1,20.0z");  // the other service is not affected
  ASSERT_TRUE(mapa);
  EXPECT_NE(mapa->body.find("-15.6,-56.1,20.0z"), std::string::npos);
}

// A huge answer is streamed by the stand-in; the client keeps it only up to the call's cap and
// drops the rest unread, whether the length was announced or not.
TEST_F(WebStubTest, HugeAnswersStopAtTheClientsCap) {
  auto& cep = stub.servico("cep");
  // 3 MiB is padding that still leaves a parseable JSON body, as the "localidade" check below
  // shows.
  cep.SetTamanhoEnorme(3 * 1024 * 1024);
  cloud::Timeouts tempos;
  // Longer timeouts than Get's 500 ms, since each pass moves megabytes.
  tempos.connect = tempos.total = std::chrono::seconds(5);
  for (const Falha falha : {Falha::Enorme, Falha::EnormeEmPartes}) {
    SCOPED_TRACE(static_cast<int>(falha));
    cep.SetFalha(falha);
    cloud::HttpRequest pedido{"GET", stub.baseUrl() + "/ws/78550000/json"};
    // No maxAnswerBytes is set here, so the full 3 MiB arriving proves the default cap is larger
    // than that.
    const auto inteira = cloud::HttpClient(tempos).send(pedido);  // under the default cap: all of it
    ASSERT_TRUE(inteira) << inteira.status().message;
    EXPECT_EQ(inteira->body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(nlohmann::json::parse(inteira->body)["localidade"], "Sinop");

    // With a 1 MiB cap the same 3 MiB answer must fail with TooLarge, both when the length is
    // announced and when the answer comes in chunks.
    pedido.maxAnswerBytes = 1024 * 1024;
    const auto cortada = cloud::HttpClient(tempos).send(pedido);
    ASSERT_FALSE(cortada);
    EXPECT_EQ(cortada.status().kind, cloud::ErrorKind::TooLarge) << cortada.status().message;
  }
  cep.SetTamanhoEnorme(1ull << 40);  // a terabyte announced: refused before a byte is read
  cep.SetFalha(Falha::Enorme);
  cloud::HttpRequest pedido{"GET", stub.baseUrl() + "/ws/78550000/json"};
  const auto recusada = cloud::HttpClient(tempos).send(pedido);
  ASSERT_FALSE(recusada);
  EXPECT_EQ(recusada.status().kind, cloud::ErrorKind::TooLarge);
}

TEST_F(WebStubTest, ATakenPortIsRefused) {
  WebStub second{WebStubOptions{"127.0.0.1", stub.port(), "chave-teste"}};
  EXPECT_THROW(second.start(), std::runtime_error);
}

TEST(WebStubTexts, DistanceAndDurationTexts) {
  struct Caso { long long metros; const char* texto; };
  // Below 1000 m the text is whole metres. From 1000 m up it is kilometres with one decimal and a
  // comma, for example 12345 gives "12,3 km".
  for (const auto& c : std::vector<Caso>{{850, "850 m"}, {12345, "12,3 km"}, {0, "0 m"}, {999, "999 m"}}) {
    SCOPED_TRACE(c.metros);
    EXPECT_EQ(TextoDistancia(c.metros), c.texto);
  }
  // Under an hour only minutes are shown. From an hour up, hours come first ("hora" for one,
  // "horas" for more) and minutes always follow, even 0.
  EXPECT_EQ(TextoDuracao(59 * 60), "59 min");
  EXPECT_EQ(TextoDuracao(2 * 3600 + 5 * 60), "2 horas 5 min");
  EXPECT_EQ(TextoDuracao(3600), "1 hora 0 min");
}

}  // namespace
}  // namespace qv::webstub
