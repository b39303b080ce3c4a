#include "app/OfficeConnection.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

namespace app {

using ::rtl::OString;
using ::rtl::OUString;

namespace {

using css::uno::Reference;

OUString ToOUString(const std::string& utf8) {
  return OStringToOUString(OString(utf8.data(), static_cast<sal_Int32>(utf8.size())), RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const OUString& text) {
  const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<size_t>(bytes.getLength()));
}

// One attempt to connect, shared by the worker and the caller waiting for it.
// Once the caller has abandoned it, the worker alone tears down what it built.
struct TAttempt {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  bool Abandoned = false;
  // Open as soon as the pipe is: closing it cuts a stalled handshake short.
  Reference<css::connection::XConnection> Connection;
  Reference<css::bridge::XBridge> Bridge;
  Reference<css::uno::XComponentContext> Context;
  std::string Error;
};

void DisposeBridge(const Reference<css::bridge::XBridge>& bridge) {
  Reference<css::lang::XComponent> component(bridge, css::uno::UNO_QUERY);
  if (!component.is()) return;
  try {
    component->dispose();
  } catch (const css::uno::Exception&) {
    // already gone with its connection
  }
}

void CloseConnection(const Reference<css::connection::XConnection>& connection) {
  if (!connection.is()) return;
  try {
    connection->close();
  } catch (const css::uno::Exception&) {
    // closed by the other side
  }
}

void RunAttempt(const std::shared_ptr<TAttempt>& attempt, const std::string& connect) {
  Reference<css::connection::XConnection> connection;
  Reference<css::bridge::XBridge> bridge;
  Reference<css::uno::XComponentContext> context;
  std::string error;
  // Now and then the office drops a connection it has just accepted before
  // it answers the first call; another connection then serves, a few times.
  constexpr int kHandshakes = 3;
  try {
    const Reference<css::uno::XComponentContext>& local = LocalUnoContext();
    for (int handshake = 1;; ++handshake) {
      connection = css::connection::Connector::create(local)->connect(ToOUString(connect));
      bool abandoned = false;
      {
        std::lock_guard<std::mutex> guard(attempt->Lock);
        abandoned = attempt->Abandoned;
        if (!abandoned) attempt->Connection = connection;
      }
      if (abandoned) {
        CloseConnection(connection);
        return;
      }
      try {
        bridge = css::bridge::BridgeFactory::create(local)->createBridge(OUString(), "urp", connection, nullptr);
        context.set(bridge->getInstance("StarOffice.ComponentContext"), css::uno::UNO_QUERY);
        break;
      } catch (const css::lang::DisposedException&) {
        if (handshake == kHandshakes) throw;
        DisposeBridge(bridge);
        CloseConnection(connection);
        bridge.clear();
        connection.clear();
      }
    }
    if (!context.is()) error = "The office offers no component context";
  } catch (const css::uno::Exception& e) {
    error = ToUtf8(e.Message);
    if (error.empty()) error = "The office cannot be reached";
  } catch (const cppu::BootstrapException& e) {
    error = ToUtf8(e.getMessage());
  }
  std::unique_lock<std::mutex> guard(attempt->Lock);
  if (attempt->Abandoned) {
    guard.unlock();
    context.clear();
    DisposeBridge(bridge);
    CloseConnection(connection);
    return;
  }
  attempt->Bridge = bridge;
  attempt->Context = context;
  attempt->Error = error;
  attempt->Finished = true;
  attempt->Done.notify_all();
}

}  // namespace

const Reference<css::uno::XComponentContext>& LocalUnoContext() {
  // Never destroyed: the bridges' threads may still use it while the process
  // ends, and the runtime has no order of shutdown to offer for it.
  static const Reference<css::uno::XComponentContext>& context = *new Reference<css::uno::XComponentContext>([] {
    // A write to a pipe the office has closed must fail the call, not end the
    // program: the bridges write with plain write(2).
    std::signal(SIGPIPE, SIG_IGN);
    OUString program;
    osl::FileBase::getFileURLFromSystemPath(ZINDO_OFFICE_PROGRAM_DIR, program);
    rtl::Bootstrap::set("URE_INTERNAL_LIB_DIR", program);
    rtl::Bootstrap::set("UNO_TYPES", program + "/types.rdb " + program + "/types/offapi.rdb");
    rtl::Bootstrap::set("UNO_SERVICES", program + "/services.rdb");
    return cppu::defaultBootstrap_InitialComponentContext();
  }());
  return context;
}

std::unique_ptr<TOfficeConnection> TOfficeConnection::Connect(const std::string& connect,
                                                              std::chrono::milliseconds timeout,
                                                              const std::function<void()>& whileWaiting) {
  using Clock = std::chrono::steady_clock;
  auto attempt = std::make_shared<TAttempt>();
  std::thread worker(RunAttempt, attempt, connect);
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> guard(attempt->Lock);
  while (!attempt->Finished && Clock::now() < deadline) {
    attempt->Done.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    if (whileWaiting && !attempt->Finished) {
      guard.unlock();
      whileWaiting();
      guard.lock();
    }
  }
  if (!attempt->Finished) {
    attempt->Abandoned = true;
    const Reference<css::connection::XConnection> connection = attempt->Connection;
    attempt->Connection.clear();
    guard.unlock();
    CloseConnection(connection);
    worker.detach();
    throw EOfficeUnavailable("The office did not answer on \"" + connect + "\"");
  }
  guard.unlock();
  worker.join();
  if (!attempt->Error.empty()) {
    DisposeBridge(attempt->Bridge);
    CloseConnection(attempt->Connection);
    throw EOfficeUnavailable(attempt->Error);
  }
  return std::unique_ptr<TOfficeConnection>(new TOfficeConnection(attempt->Bridge, attempt->Context));
}

TOfficeConnection::TOfficeConnection(Reference<css::bridge::XBridge> bridge,
                                     Reference<css::uno::XComponentContext> context)
    : FBridge(std::move(bridge)), FContext(std::move(context)) {}

TOfficeConnection::~TOfficeConnection() {
  FContext.clear();
  DisposeBridge(FBridge);
}

Reference<css::frame::XDesktop2> TOfficeConnection::Desktop() const { return css::frame::Desktop::create(FContext); }

}  // namespace app
