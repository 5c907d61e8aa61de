#pragma once
// The program's server on a loopback port of this process, as the executable serves it.
#include <filesystem>
#include <thread>

#include "bench/BaseBench.h"
#include "platform/ui/HttpServer.h"
#include "server/Aplicacao.h"

// On the data folder `pasta`: a new copy of the ERP the first time, the same configuration,
// database and key after a restart.
class ServidorHttp {
 public:
  ServidorHttp(const std::filesystem::path& pasta, bool primeiraVez)
      : sm_(qv::server::TuSM::Create(pasta.string(), 8080)) {
    if (primeiraVez) {
      BaseComObjetos(sm_, pasta / "erp.fdb");
    } else {
      sm_.CarregaConfig();
      sm_.Conectar();
    }
    sm_.MontaServidorHttp(http_);
    porta_ = http_.bind_to_any_port("127.0.0.1");
    escuta_ = std::thread([this] { http_.listen_after_bind(); });
  }
  ~ServidorHttp() {
    http_.stop();
    escuta_.join();
    qv::server::TuSM::Destroy();
  }
  int Porta() const { return porta_; }
  const qv::ui::Application& Aplicacao() const { return sm_.Aplicacao(); }

 private:
  qv::server::TuSM& sm_;
  qv::ui::HttpServer http_{qv::server::LimitesConexao()};
  int porta_ = 0;
  std::thread escuta_;
};
