#pragma once
// The HTTP side: binds 127.0.0.1, answers the API, the pages and the package files.

#include <memory>
#include <string>

#include "commands/base/result.h"
#include "service_settings.h"

namespace ka::service {

class ServiceServer {
 public:
  // Prepares (and on first start seeds) the data folder, then binds the port; port 0 picks a free one.
  static Result<std::unique_ptr<ServiceServer>> create(ServiceSettings settings);
  ~ServiceServer();

  int port() const;
  std::string url() const;  // http://127.0.0.1:<port>
  bool seeded() const;      // this start created the data
  const ServiceSettings& settings() const;

  void run();   // serves until stop()
  void stop();  // safe from any thread

  struct State;

 private:
  explicit ServiceServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ka::service
