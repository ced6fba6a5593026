/*
 * Keeps one client's link and moves its datagrams both ways. Incoming datagrams go through Take,
 * which decodes them with Decode, counts good and bad frames, and learns the module's ident and
 * GUID from a 'J' payload. Outgoing payloads go out in plain frames tagged with that ident, or 0
 * while it is unknown, and ProbeWhileUnknown asks for the ident until it arrives. Hello records
 * the values, the channel key and the GUID that Decode and Relay later use, so it must come before
 * scrambled frames can be opened or relays built.
 */
#include "peer.h"

#include <cstdio>
#include <cstring>

#include "channel/wire_bytes.h"
#include "channel/wire_format.h"

bool ClientPeer::Take(const uint8_t* data, int length, Bytes* payload) {
  if (!Decode(data, length, payload)) {
    ++frames_bad;
    return false;
  }
  ++frames_ok;
  // A 'J' payload is the tag byte, a little-endian ident in bytes 1 to 4, then the GUID as text
  // from byte 5 up to a NUL, the end, or 32 characters, whichever comes first.
  if (!payload->empty() && (*payload)[0] == 'J' && payload->size() >= 5) {
    wire::ByteReader announcement(payload->data(), static_cast<int32_t>(payload->size()));
    announcement.Skip(1);
    ident_ = announcement.U32LE();
    ident_known_ = true;
    // Cleared before refilling so that a shorter GUID in a later announcement does not keep the
    // tail of an earlier one.
    module_guid_.clear();
    for (size_t i = 5; i < payload->size() && (*payload)[i] != 0 && module_guid_.size() < 32; ++i)
      module_guid_.push_back(static_cast<char>((*payload)[i]));
  }
  return true;
}

void ClientPeer::SendRaw(const std::string& datagram) const {
  PlatformUdpSend(socket_, client_ip_.c_str(), client_port_, datagram.data(), static_cast<int>(datagram.size()));
}

bool ClientPeer::Decode(const uint8_t* data, int length, Bytes* payload) {
  // Bytes 0 to 2 must match the frame prefix, and byte 3 picks the kind: plain payloads follow the
  // plain header directly, and any other kind but scrambled is refused.
  if (length < wire::kPlainHeader || memcmp(data, wire::kFramePrefix, 3) != 0) return false;
  if (data[3] == wire::kPlainKind) {
    payload->assign(data + wire::kPlainHeader, data + length);
    return true;
  }
  if (data[3] != wire::kScrambledKind) return false;
  // The incoming bytes are const, so the open call gets a writable copy, and the payload is read
  // from that copy afterwards. A negative count means the frame did not open.
  Bytes frame(data, data + length);
  const int32_t n = wire::OpenScrambledFrame(frame.data(), length, key_.c_str());
  if (n < 0) return false;
  payload->assign(frame.begin() + wire::kScrambledHeader, frame.begin() + wire::kScrambledHeader + n);
  return true;
}

void ClientPeer::ProbeWhileUnknown(uint32_t now) {
  if (ident_known_) return;
  // A last_probe_ of 0 means no probe yet, which Forget restores. The unsigned difference cast to
  // signed survives tick wraparound: last 0xFFFFFF00 and now 0x000000E8 give 488, still under
  // 1000, so no probe is sent.
  if (last_probe_ != 0 && static_cast<int32_t>(now - last_probe_) < 1000) return;
  last_probe_ = now;
  Send({'A', 0});
}

void ClientPeer::Send(const Bytes& payload) const {
  if (payload.empty()) return;
  uint8_t frame[wire::kFrameBufferSize];
  // Payloads longer than kMaxPayload are cut to that length without notice.
  const int32_t length = static_cast<int32_t>(payload.size() > wire::kMaxPayload ? wire::kMaxPayload : payload.size());
  const int32_t n = wire::BuildPlainFrame(ident_known_ ? ident_ : 0, payload.data(), length, frame);
  PlatformUdpSend(socket_, client_ip_.c_str(), client_port_, frame, n);
}

Bytes ClientPeer::Hello(const HelloValues& values) {
  hello_ = values;
  // An empty GUID, or one starting with '?', becomes "?". Any other GUID keeps at most its first
  // 32 characters.
  guid_ = values.guid.empty() || values.guid[0] == '?' ? "?" : values.guid.substr(0, 32);
  if (values.client_version == wire::kClientVersion) {
    char key[wire::kChannelKeyLength + 1];
    wire::DeriveKeyText(values.a, values.b, values.c, values.d, key);
    key_ = key;
  } else {
    key_.clear();  // the module voids its key and keeps it void
  }
  char text[256];
  snprintf(text, sizeof text, "CS %d %d %d %d %d %d %d %s", values.server_version, values.client_version,
           values.agent_version, static_cast<int>(values.a), static_cast<int>(values.b), static_cast<int>(values.c),
           static_cast<int>(values.d), values.guid.c_str());
  // The payload includes the terminating NUL of the text.
  Bytes payload(text, text + strlen(text) + 1);
  return payload;
}

Bytes ClientPeer::Relay(const Bytes& inner) const {
  // The body is guid_ followed by the inner payload, scrambled together with hello_.c. The 0x03
  // tag is added after scrambling, so it stays readable.
  Bytes body(guid_.begin(), guid_.end());
  body.insert(body.end(), inner.begin(), inner.end());
  wire::ScrambleRelay(body.data(), static_cast<int32_t>(body.size()), hello_.c, guid_.c_str());
  body.insert(body.begin(), 0x03);
  return body;
}
