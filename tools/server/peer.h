// The server-side module's end of one client connection: frames out to the
// client, frames in from it, with the same wire rules as the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tallyguard/host_interface.h"

using Bytes = std::vector<uint8_t>;

struct HelloValues {
  int server_version = 1092;
  int client_version = TG_MODULE_VERSION;
  int agent_version = 0;
  int32_t a = 1001, b = 77, c = 154, d = 0x2A3B4C;
  std::string guid = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
};

// One player's link: its address, the module's ident and the channel key.
// Datagrams go out through the server's one socket.
class ClientPeer {
 public:
  ClientPeer(PlatformSocket socket, std::string ip, uint16_t port)
      : socket_(socket), client_ip_(std::move(ip)), client_port_(port) {}

  bool IdentKnown() const { return ident_known_; }
  uint32_t Ident() const { return ident_; }
  const std::string& Ip() const { return client_ip_; }
  uint16_t Port() const { return client_port_; }
  // The player's link moved to another socket (the game changed its map):
  // the module and its key stay.
  void MoveTo(const std::string& ip, uint16_t port) {
    client_ip_ = ip;
    client_port_ = port;
  }
  // The module spoke again from the start (a new connection): its ident is
  // asked again.
  void Forget() {
    ident_known_ = false;
    last_probe_ = 0;
  }
  // Decodes one datagram of this player's; false for a bad frame (counted).
  // A 'J' payload tells the module's ident and the GUID it holds.
  bool Take(const uint8_t* data, int length, Bytes* payload);
  const std::string& ModuleGuid() const { return module_guid_; }
  // Any datagram, as it is (a control message).
  void SendRaw(const std::string& datagram) const;
  // Until the module has told its ident, asks for it once a second: a frame
  // with no ident makes the module answer with its ident.
  void ProbeWhileUnknown(uint32_t now);
  // Sends one payload to the client in a plain frame with its ident.
  void Send(const Bytes& payload) const;
  // The hello payload for these values; remembers them for the link.
  Bytes Hello(const HelloValues& values);
  // A relay: the payload behind the assigned GUID, scrambled with C.
  Bytes Relay(const Bytes& inner) const;

  int frames_ok = 0;
  int frames_bad = 0;

 private:
  // Decodes one datagram from the client; false for a bad frame.
  bool Decode(const uint8_t* data, int length, Bytes* payload);

  PlatformSocket socket_ = kNoSocket;
  std::string client_ip_;
  uint16_t client_port_ = 0;
  std::string module_guid_;
  bool ident_known_ = false;
  uint32_t ident_ = 0;
  std::string key_;  // the channel key once the link is started
  HelloValues hello_;
  uint32_t last_probe_ = 0;
  std::string guid_;  // as the client will hold it

 public:
  // The hello values last sent (none: the defaults).
  const HelloValues& HelloSent() const { return hello_; }
  bool HelloGiven() const { return !guid_.empty(); }
};
