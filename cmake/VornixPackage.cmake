# The Debian package: cpack -G DEB in the release build folder gives vornix_<version>_amd64.deb.
# It installs under /usr; the program finds its files relative to /usr/bin/vornix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR quorix)
set(CPACK_PACKAGE_CONTACT "VORNIX developers <vornix@quorix.jp>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small raster image editor with a Japanese user interface")
# The long description under the summary line; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VORNIX opens a picture (BMP, JPEG, PNG, TIFF, and further formats through
Susie-style plug-ins), cuts, copies and pastes a rectangle through the
clipboard, embosses it, rotates it by quarter turns, turns it gray or
negative, undoes the last step, and saves the result as BMP or JPEG.

小さなラスター画像エディタ。BMP、JPEG、PNG、TIFF（Susie 形式のプラグインで
さらに多くの形式）を開き、選択範囲の切り取り・コピー・貼り付け、エンボス、
90 度単位の回転、グレースケール、ネガポジ反転、元に戻すができ、BMP または
JPEG で保存します。")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VORNIX_HOMEPAGE})
# Libraries from dpkg-shlibdeps; Qt's window-system plug-in and a Japanese font are loaded at
# run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
