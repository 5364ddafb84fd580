/*
 * tegamix.h -- the byte-level work of Japanese Internet mail, as 32 plain C functions.
 *
 * Text crosses this interface as NUL-terminated byte strings. Shift_JIS is the
 * caller's text (Windows code page 932); every decoded result is Shift_JIS.
 *
 * Output buffers. A function that produces text writes into a buffer that the
 * caller owns. The buffer's CAPACITY is the length of the string it holds on
 * entry: fill c bytes with any non-NUL character and put a NUL after them to
 * offer a capacity of c. The result is written from byte 0, followed by one
 * NUL; nothing is ever written at or past position capacity + 1, and bytes
 * after the result's NUL keep what they held. When a result does not fit (by
 * the test stated at each function) the buffer becomes the empty string.
 * Refill the buffer before reusing it: after the call its length is the
 * result's length.
 *
 * Sizing. Each function that converts a text has a macro
 * TEGAMIX_<NAME>_CAPACITY(n): a capacity that holds the function's result
 * for every text of n = strlen(text) bytes. The buffer is one byte longer,
 * for the NUL that offers the capacity. n is evaluated more than once and
 * should be a size_t.
 *
 * Conversion functions return the address of their output buffer whatever
 * happened; the buffer's content is the only report.
 */
#ifndef TEGAMIX_H
#define TEGAMIX_H

#if defined(_WIN32)
#if defined(TEGAMIX_BUILDING)
#define TEGAMIX_API /* the .def names the exports and their ordinals */
#else
#define TEGAMIX_API __declspec(dllimport)
#endif
#define TEGAMIX_CALL __cdecl
#else
#if defined(TEGAMIX_BUILDING)
#define TEGAMIX_API __attribute__((visibility("default")))
#else
#define TEGAMIX_API
#endif
#define TEGAMIX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Connection ------------------------------------------------------- */

/* Connects over TCP/IPv4 to host (dotted-decimal address or host name) at
 * port, and sets the module-wide I/O timeout to seconds (60 when outside
 * 30..300; set even when the connection fails). Returns the socket number,
 * or -1. */
TEGAMIX_API int TEGAMIX_CALL opensock(const char* host, int port, int seconds);

/* Shuts down and closes a socket from opensock. Returns 0, or -1 when closing
 * failed. */
TEGAMIX_API int TEGAMIX_CALL closesock(int sock);

/* ---- Sending ---------------------------------------------------------- */

/* Sends Shift_JIS text converted to ISO-2022-JP. Returns the number of bytes
 * the send accepted, or -1. */
TEGAMIX_API int TEGAMIX_CALL sendjis(int sock, const char* text);

/* Sends Shift_JIS text converted to ISO-2022-JP and base64-encoded in
 * 76-column CR LF lines. Result as sendjis. */
TEGAMIX_API int TEGAMIX_CALL sendjis64(int sock, const char* text);

/* Uploads the first size bytes of file name, converted from Shift_JIS to
 * ISO-2022-JP, while a progress window offers Cancel. Returns the number of
 * file bytes read and handed to the connection, or -1 when the file cannot be
 * opened. */
TEGAMIX_API int TEGAMIX_CALL sendjisfile(int sock, const char* name, unsigned int size);

/* Uploads a file as one base64 stream, with the progress window. Result as
 * sendjisfile. */
TEGAMIX_API int TEGAMIX_CALL sendsockfile64(int sock, const char* name, unsigned int size);

/* ---- Receiving: one line per call ------------------------------------- */
/* Each reads one line (LF or CR LF, line end stripped) and writes it, decoded
 * to Shift_JIS, when its length L satisfies L + 1 <= capacity. Returns L;
 * 0 when it does not fit (output left as it was); -1 when no line could be
 * read. */

/* The line as received. Returns the number of line bytes received. */
TEGAMIX_API int TEGAMIX_CALL recvsockoneline(int sock, char* output);
/* A header line: MIME encoded words and RFC 2231 values decoded. */
TEGAMIX_API int TEGAMIX_CALL recvjisheader(int sock, char* output);
/* An ISO-2022-JP body line. */
TEGAMIX_API int TEGAMIX_CALL recvjisoneline(int sock, char* output);
/* A quoted-printable ISO-2022-JP body line, joined across soft breaks. */
TEGAMIX_API int TEGAMIX_CALL recvjisquoted(int sock, char* output);
/* A quoted-printable UTF-8 body line, joined across soft breaks. */
TEGAMIX_API int TEGAMIX_CALL recvutfquoted(int sock, char* output);
/* A base64 UTF-8 body line. */
TEGAMIX_API int TEGAMIX_CALL recvutfbase64(int sock, char* output);
/* An 8-bit UTF-8 body line. */
TEGAMIX_API int TEGAMIX_CALL recvutf8bit(int sock, char* output);

/* ---- Transfer encodings ----------------------------------------------- */

/* Quoted-printable encoding of text (every byte outside "!" .. "~" but "."
 * and "=" escaped, "=" CR LF soft breaks keep lines within 76 columns).
 * Written when capacity > 3n + 6 (n = strlen(text)) and the encoding with its
 * soft breaks fits the capacity; otherwise the empty string. */
TEGAMIX_API char* TEGAMIX_CALL qencode(const char* text, char* output);
#define TEGAMIX_QENCODE_CAPACITY(n) (3 * (n) + ((n) / 25 >= 3 ? 3 * ((n) / 25) : 7))

/* Lenient quoted-printable decoding. Written when capacity > strlen(text);
 * otherwise the empty string. A decoded 0x00 ends the result. */
TEGAMIX_API char* TEGAMIX_CALL qdecode(const char* text, char* output);
#define TEGAMIX_QDECODE_CAPACITY(n) ((n) + 1)

/* Base64 encoding of text in 76-character lines ended by CR LF. Written when
 * capacity > 2n + 6 (n = strlen(text)); otherwise the empty string. */
TEGAMIX_API char* TEGAMIX_CALL bencode(const char* text, char* output);
#define TEGAMIX_BENCODE_CAPACITY(n) (2 * (n) + 7)

/* Lenient base64 decoding (bytes outside the alphabet skipped). Written when
 * capacity > strlen(text); otherwise the empty string. A decoded 0x00 ends
 * the result. */
TEGAMIX_API char* TEGAMIX_CALL bdecode(const char* text, char* output);
#define TEGAMIX_BDECODE_CAPACITY(n) ((n) + 1)

/* ---- Character sets --------------------------------------------------- */

/* Shift_JIS to ISO-2022-JP, half-width katakana folded into full-width
 * characters; the result ends in ASCII mode. Written when L <= capacity
 * (a result exactly as long as the capacity fits); otherwise the empty
 * string. */
TEGAMIX_API char* TEGAMIX_CALL shift2jis(const char* text, char* output);
#define TEGAMIX_SHIFT2JIS_CAPACITY(n) (5 * (n) + 3)

/* ISO-2022-JP to Shift_JIS. Written when L <= capacity; otherwise the empty
 * string. text and output may be the same buffer. */
TEGAMIX_API char* TEGAMIX_CALL jis2shift(const char* text, char* output);
#define TEGAMIX_JIS2SHIFT_CAPACITY(n) (n)

/* Shift_JIS (code page 932) to UTF-8. Written when L + 1 <= capacity;
 * otherwise the empty string. */
TEGAMIX_API char* TEGAMIX_CALL shift2utf(const char* text, char* output);
#define TEGAMIX_SHIFT2UTF_CAPACITY(n) (3 * (n) + 1)

/* UTF-8 to Shift_JIS. MODIFIES text first: every C2 A0 (no-break space)
 * becomes a space and every E2 80 8B (zero-width space) is removed, and text
 * stays so cleaned whatever the outcome. Written when L + 1 <= capacity;
 * otherwise the empty string. */
TEGAMIX_API char* TEGAMIX_CALL utf2shift(char* text, char* output);
#define TEGAMIX_UTF2SHIFT_CAPACITY(n) ((n) + 1)

/* ---- Attachment files ------------------------------------------------- */

/* Opens (creates or truncates) file name for writing. Returns a handle, or
 * -1. */
TEGAMIX_API int TEGAMIX_CALL openfile(const char* name);
/* Decodes one line of base64 (each line by itself, of any length) and
 * appends the bytes to the file. Returns 0; -1 when the bytes could not be
 * written (a full disk, say). A handle that is not open does nothing and
 * returns 0. */
TEGAMIX_API int TEGAMIX_CALL savefile64(int handle, const char* line);
/* Closes a handle from openfile, writing out what is still buffered.
 * Returns 0; -1 when that last write failed. A handle that is not open does
 * nothing and returns 0. */
TEGAMIX_API int TEGAMIX_CALL closefile(int handle);

/* ---- String decoding: a transfer decoding, then a charset conversion -- */
/* Each writes its result when L + 1 <= capacity (a result exactly as long as
 * the capacity is refused); otherwise the empty string. A decoded 0x00 ends
 * the result. */

/* A header line: RFC 2047 encoded words and RFC 2231 values in ISO-2022-JP,
 * UTF-8 or Shift_JIS. CONSUMES text: it is the empty string on return. */
TEGAMIX_API char* TEGAMIX_CALL subheader(char* text, char* output);
#define TEGAMIX_SUBHEADER_CAPACITY(n) ((n) + 1)
/* Another name for subheader. */
TEGAMIX_API char* TEGAMIX_CALL jis64_decode(char* text, char* output);
#define TEGAMIX_JIS64_DECODE_CAPACITY(n) ((n) + 1)
/* ISO-2022-JP text. */
TEGAMIX_API char* TEGAMIX_CALL subjisoneline(const char* text, char* output);
#define TEGAMIX_SUBJISONELINE_CAPACITY(n) ((n) + 1)
/* Quoted-printable ISO-2022-JP text. */
TEGAMIX_API char* TEGAMIX_CALL subjisquoted(const char* text, char* output);
#define TEGAMIX_SUBJISQUOTED_CAPACITY(n) ((n) + 1)
/* Quoted-printable UTF-8 text. */
TEGAMIX_API char* TEGAMIX_CALL subutfquoted(const char* text, char* output);
#define TEGAMIX_SUBUTFQUOTED_CAPACITY(n) ((n) + 1)
/* Base64 UTF-8 text. */
TEGAMIX_API char* TEGAMIX_CALL subutfbase64(const char* text, char* output);
#define TEGAMIX_SUBUTFBASE64_CAPACITY(n) ((n) + 1)
/* Base64 text, delivered as decoded. */
TEGAMIX_API char* TEGAMIX_CALL subbase64(const char* text, char* output);
#define TEGAMIX_SUBBASE64_CAPACITY(n) ((n) + 1)
/* 8-bit UTF-8 text. */
TEGAMIX_API char* TEGAMIX_CALL subutf8bit(const char* text, char* output);
#define TEGAMIX_SUBUTF8BIT_CAPACITY(n) ((n) + 1)

#ifdef __cplusplus
}
#endif

#endif /* TEGAMIX_H */
