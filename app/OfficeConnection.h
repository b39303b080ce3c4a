// TOfficeConnection: the program's line to the running office (LibreOffice)
// over UNO's remote protocol. The program never starts the office: the user
// starts it so that it accepts connections, e.g.
//   soffice --accept="pipe,name=zindo_joe;urp;"
// and the program's setting holds the part before ";urp;".
//
// Connect opens the pipe or socket, builds a URP bridge over it and asks the
// office for its component context. That runs on a worker thread while the
// caller waits at most the timeout, calling whileWaiting every few
// milliseconds (the window keeps painting); an office that is not there, that
// refuses or that does not answer in time raises EOfficeUnavailable. An
// attempt given up on is cut off by closing its connection, which ends the
// worker's blocked read; the worker then tears the attempt down by itself.
//
// The connection owns its bridge: destroying it disposes the bridge, which
// drops every reference the program still holds to the office's objects (their
// proxies raise DisposedException from then on) and closes the pipe.
//
// The process's own UNO environment (LocalUnoContext) is bootstrapped once, on
// first use, from the office's type and service libraries in
// ZINDO_OFFICE_PROGRAM_DIR; it lives until the process ends. It also makes
// the process ignore SIGPIPE, so that an office that goes away in the middle
// of a call fails that call instead of ending the program.
//
// Threads: a connection is made and used on one thread; only the worker and the
// waiting caller share the attempt, under its mutex.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace app {

namespace css = ::com::sun::star;

class EOfficeUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOfficeConnection {
 public:
  // connect: a connection string as the office's --accept takes it before
  // ";urp;", "pipe,name=..." or "socket,host=...,port=...".
  static std::unique_ptr<TOfficeConnection> Connect(const std::string& connect, std::chrono::milliseconds timeout,
                                                    const std::function<void()>& whileWaiting = {});
  ~TOfficeConnection();
  TOfficeConnection(const TOfficeConnection&) = delete;
  TOfficeConnection& operator=(const TOfficeConnection&) = delete;

  // The office's own component context and its desktop (the frames and the
  // documents the user has open).
  const css::uno::Reference<css::uno::XComponentContext>& Context() const { return FContext; }
  css::uno::Reference<css::frame::XDesktop2> Desktop() const;

 private:
  TOfficeConnection(css::uno::Reference<css::bridge::XBridge> bridge,
                    css::uno::Reference<css::uno::XComponentContext> context);

  css::uno::Reference<css::bridge::XBridge> FBridge;
  css::uno::Reference<css::uno::XComponentContext> FContext;
};

// The process's UNO environment: types, the connector and the bridge factory.
const css::uno::Reference<css::uno::XComponentContext>& LocalUnoContext();

}  // namespace app
