// Test fixtures made once with OpenSSL 3.0 (public data only; the private keys were thrown away):
//
//   openssl ecparam -name prime256v1 -genkey -noout -out a.pem          (and b.pem)
//   openssl ec -in a.pem -pubout | sed '1d;$d' | tr -d '\n'             -> KeyA
//   printf 'A release list, signed by openssl.\n' > message.txt
//   openssl dgst -sha256 -sign a.pem -out signature.der message.txt     -> the signatures, as hex
//
// signing again until r or s came out shorter than 32 bytes (about 1 signature in 128 does).
#pragma once

#include <string>
#include <string_view>

namespace vexa::test {

inline constexpr char OpensslMessage[] = "A release list, signed by openssl.\n";

inline constexpr char KeyA[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAESx/hU+UxnR3VPraY/JUGUEzdkBXMhwMiYtEJYOmEWD2DsK5Us8KVnKd08RTX9SXHrMtKmtLuGrDPEcRC//0brQ==";
inline constexpr char KeyAX[] = "4b1fe153e5319d1dd53eb698fc9506504cdd9015cc87032262d10960e984583d";
inline constexpr char KeyAY[] = "83b0ae54b3c2959ca774f114d7f525c7accb4a9ad2ee1ab0cf11c442fffd1bad";
inline constexpr char KeyB[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAES8+GRYacHVnPG/y/iVZIWUg3PJAiDLCViChE3DBIB013cVETnMeGJFlS1fWgd7hZhqJ+9SXA75xC0We5gNd6tQ==";

// Signatures of OpensslMessage by key A, DER as hex: r with a sign byte (33 bytes) and s of 32.
inline constexpr char SignatureA[] =
    "3045022100d45b7813a91bdb37e1f6e616fbbb75d927e2624a073e72765c324072e7c9c701022019d1fccc22b2ad591a8c60a024b81c44"
    "282ccfca8e2ff525b6375333602ee6dc";
// r of 31 bytes, written in 31 bytes.
inline constexpr char SignatureAShortR[] =
    "3043021f1d31e35747b9987538725652b4bb40b93f9f7a85a1deb263ec2f380a346cdc022047d27493275953536c6f8228dd10c4ff2399"
    "0cbe56016ca68e27a24a494ec901";
// r of 31 bytes with its top bit set, written with a sign byte in 32.
inline constexpr char SignatureAShortRSignByte[] =
    "3045022000931342299a5c2a86c2c7b325e722b00e15a3976e9344fc9261268ccf77cd1702210085e977d2b06f08d2a5449320a962d527"
    "936a96e49095b66053a226b6758f9d35";
// s of 31 bytes with its top bit set, written with a sign byte in 32.
inline constexpr char SignatureAShortS[] =
    "3045022100ac61c982f5851f4469040198897d571d73cf58a09d77fa6b096996a02c88cd910220008c5615f3d05104a172676b0d273f59"
    "8d396c7080726e3b0d9add77c5078e2b";
// The same message signed by key B.
inline constexpr char SignatureB[] =
    "3045022100fe26ed5539b12069c452a5504b51d051072071f524a7705a62069bfb0b324c65022063e8dc8b49276be89a85b3b07c95de1c"
    "4f4c9a6f7928193f35ec71ceb53e1d39";

// Bytes from hexadecimal text (two digits per byte, no separators).
inline std::string FromHex(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    text.push_back(Hex[static_cast<unsigned char>(c) >> 4]);
    text.push_back(Hex[static_cast<unsigned char>(c) & 0x0F]);
  }
  return text;
}

}  // namespace vexa::test
