# Puts veskor.html together: the page, its style, its script, the constants it shares
# with the core (JSON, read by the script) and the WebAssembly module in base64, all in
# one file. The Content-Security-Policy allows exactly this script and
# this style, the module's compilation and nothing else: no request can leave the page.
# cmake -DTEMPLATE= -DCSS= -DJS= -DWASM= -DCONSTANTS= -DOUTPUT= -DVERSION= -P make_page.cmake

find_program(BASE64 base64 REQUIRED)
find_program(BASENC basenc REQUIRED)
find_program(PRINTF printf REQUIRED)

# The policy's hash of a text: its SHA-256 digest, from hex digits (upper case, which
# basenc reads) back to bytes, in base64.
function(csp_hash text out)
  string(SHA256 digest "${text}")
  string(TOUPPER "${digest}" digest)
  execute_process(COMMAND "${PRINTF}" %s "${digest}"
                  COMMAND "${BASENC}" --base16 -d
                  COMMAND "${BASE64}" -w 0
                  OUTPUT_VARIABLE encoded RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0;0" OR encoded STREQUAL "")
    message(FATAL_ERROR "base64 of the SHA-256 digest ${digest} failed: ${results}")
  endif()
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
file(READ "${CSS}" css)
file(READ "${JS}" js)
file(READ "${CONSTANTS}" constants)
string(STRIP "${constants}" constants)

execute_process(COMMAND "${BASE64}" -w 0 "${WASM}" OUTPUT_VARIABLE wasm RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 of ${WASM} failed")
endif()

csp_hash("${css}" css_hash)
csp_hash("${js}" js_hash)
set(csp "default-src 'none'; script-src ${js_hash} 'wasm-unsafe-eval'; style-src ${css_hash}; img-src data:; base-uri 'none'; form-action 'none'")

string(REPLACE "@VESKOR_CSP@" "${csp}" page "${page}")
string(REPLACE "@VESKOR_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@VESKOR_CSS@" "${css}" page "${page}")
string(REPLACE "@VESKOR_CONSTANTS@" "${constants}" page "${page}")
string(REPLACE "@VESKOR_WASM@" "${wasm}" page "${page}")
string(REPLACE "@VESKOR_JS@" "${js}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
