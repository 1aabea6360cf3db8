# The library's folders under qlcrypt/, from the bottom up: a folder includes
# only itself and the folders before it. The one list of them: the build adds
# them in this order, the layout check ranks includes by it and the install
# takes their public headers. A sub-folder listed here is a layer of its own;
# one not listed belongs to its parent.
set(QLCRYPT_LAYERS
  platform exports text codec host crypto
  config config/confcrypt codeconv config/sysprop validate
  token/common token/softtoken token/pkcs11 token/skf token)
# Layers that stand side by side: neither may include the other.
set(QLCRYPT_PEER_LAYERS token/softtoken token/pkcs11 token/skf)
