# Sourced by the run and test scripts. Mesa's software rasteriser (llvmpipe, used
# where there is no GPU render node, and always under Xvfb) can take seconds, or
# never finish, on some anisotropically filtered triangles. There the anisotropic
# filtering extension is hidden: the program makes the same calls, and they leave
# the textures at their default anisotropy.
if [ ! -e /dev/dri/renderD128 ] || [ -n "${LIBGL_ALWAYS_SOFTWARE:-}" ] || [ -n "${KORV_SOFTWARE_GL:-}" ]; then
  case "${MESA_EXTENSION_OVERRIDE:-}" in
    *-GL_EXT_texture_filter_anisotropic*) ;;
    *) export MESA_EXTENSION_OVERRIDE="${MESA_EXTENSION_OVERRIDE:+$MESA_EXTENSION_OVERRIDE }-GL_EXT_texture_filter_anisotropic" ;;
  esac
fi
