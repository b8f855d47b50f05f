# Writes a C++ source that carries a Python script as a custom resource of
# the module it is linked into: -DIN=script -DOUT=source -DID=id -DTYPE=name
file(READ ${IN} content)
string(REPLACE "\r\n" "\n" content "${content}")
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\n#include \"mfc/resources.h\"\n\nnamespace {\nconst char kScript[] = R\"PYSCRIPT(${content})PYSCRIPT\";\n}\n\nKORVANT_RESOURCE_TABLE(KORVANT_CUSTOM(${ID}, 0x409, \"${TYPE}\", kScript, sizeof kScript - 1));\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
