/*
 * Links the game to one game server on a loopback address over UDP. Open checks the address and
 * opens an unbound socket. Connect then repeats a hello until Receive gets any ordinary datagram
 * from that server, which sets answered_. Receive drops datagrams from other senders and hands the
 * server's control messages to Order, which can restart the hello or close the socket. The
 * destructor says "leave" only if the server has answered.
 */
#include "server_link.h"

#include <cstdio>
#include <cstdlib>

#include "common/server_control.h"

bool IsLoopbackAddress(const std::string& address) {
  // Matches by text alone: anything starting with "127." passes, as does "localhost".
  return address.compare(0, 4, "127.") == 0 || address == "localhost";
}

ServerLink::~ServerLink() {
  // The game leaves the server: said, so that the server forgets us at once.
  if (answered_) {
    const std::string leave = server_control::Make("leave");
    Send(leave.data(), static_cast<int>(leave.size()));
  }
  PlatformUdpClose(socket_);
}

bool ServerLink::Open(const std::string& address_and_port, std::string* error) {
  const size_t colon = address_and_port.find(':');
  if (colon == std::string::npos) {
    *error = "expected address:port";
    return false;
  }
  ip_ = address_and_port.substr(0, colon);
  // Mapped before the check so that later comparisons see a dotted address, which is what
  // Receive's sender address is compared with.
  if (ip_ == "localhost") ip_ = "127.0.0.1";
  const long port = strtol(address_and_port.c_str() + colon + 1, nullptr, 10);
  if (!IsLoopbackAddress(ip_)) {
    *error = "refused: " + ip_ + " is not a loopback address";
    return false;
  }
  if (port <= 0 || port > 65535) {
    *error = "bad port";
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  socket_ = PlatformUdpOpen(0, 1);
  if (socket_ == kNoSocket) {
    *error = "cannot open a UDP socket";
    return false;
  }
  address_and_port_ = ip_ + ":" + std::to_string(port_);
  return true;
}

void ServerLink::Connect(uint32_t now) {
  static const char kConnect[] =
      "\xff\xff\xff\xff"
      "connect";
  // The signed difference keeps the half-second gap right across a tick wraparound: last_request_
  // 0xFFFFFF00 and now 0x000000F4 give 500, so the hello goes out again.
  if (answered_ || (asked_ && static_cast<int32_t>(now - last_request_) < 500)) return;
  asked_ = true;
  last_request_ = now;
  // Minus one leaves out the array's terminating zero: the datagram is the four 0xFF bytes and
  // "connect".
  Send(kConnect, sizeof kConnect - 1);
}

void ServerLink::Send(const void* data, int length) {
  if (IsOpen()) PlatformUdpSend(socket_, ip_.c_str(), port_, data, length);
}

bool ServerLink::Receive(std::vector<uint8_t>* datagram) {
  if (!IsOpen()) return false;
  for (;;) {
    uint8_t buffer[4096];
    char from[16];
    uint16_t from_port = 0;
    const int n = PlatformUdpReceive(socket_, buffer, sizeof buffer, from, &from_port);
    if (n < 0) return false;
    if (from_port != port_ || ip_ != from) continue;  // not our server
    std::string order;
    if (server_control::Read(buffer, static_cast<size_t>(n), &order)) {
      Order(order);
      // A kick closes the socket inside Order, so the loop stops instead of reading from it.
      if (!IsOpen()) return false;
      continue;
    }
    datagram->assign(buffer, buffer + n);
    // Any datagram that is not a control message counts as the server's answer and ends Connect's
    // retries.
    answered_ = true;
    return true;
  }
}

void ServerLink::Order(const std::string& line) {
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  // The text is whatever follows the first space, passed through Plain with a limit of 300; it is
  // empty when there is no space.
  const std::string text = space == std::string::npos ? "" : server_control::Plain(line.substr(space + 1), 300);
  if (verb == "who") {
    // The server does not know us (it restarted): we say hello again.
    answered_ = asked_ = false;
  } else if (verb == "print" || verb == "printall") {
    printf("[host] message from the game server: %s\n", text.c_str());
  } else if (verb == "kick") {
    printf("[host] the game server drops us: %s\n", text.c_str());
    PlatformUdpClose(socket_);
    socket_ = kNoSocket;
  } else {
    answered_ = true;  // the server's answer to our hello
  }
}
