#!/bin/sh
# Makes a download that holds nothing of who made it, where, when, or on
# which file system: its files in byte order of their names, each owned by
# 0:0, with mode 644 or 755, and dated SOURCE_DATE_EPOCH.
#
# usage: pack.sh tar|zip STAGE TOP OUT   STAGE/TOP is the download's folder
#        pack.sh deb ARCH OUT            in a build folder whose debian/
#                                        holds control, changelog, and the
#                                        package's files in debian/keldrim
#        pack.sh source SOURCE TOP OUT   the files of the repository in
#                                        SOURCE, or without git every file
#                                        but build/, in the folder TOP
set -eu
export LC_ALL=C TZ=UTC
umask 022
: "${SOURCE_DATE_EPOCH:?must be set}"

# tarball STAGE TOP OUT
tarball() {
	chmod -R u=rwX,go=rX "$1/$2"
	tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner \
		--mtime="@$SOURCE_DATE_EPOCH" --format=gnu -cf - "$2" | gzip -9n > "$3"
}

case $1 in
tar)
	tarball "$2" "$3" "$4"
	;;
zip)
	# A ZIP entry's time is local time, so TZ=UTC keeps the time zone out;
	# -X keeps out the owner and the times in extra fields.
	chmod -R u=rwX,go=rX "$2/$3"
	find "$2/$3" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
	rm -f "$4"
	(cd "$2" && find "$3" | sort | zip -X -q -9 -@ "$4")
	;;
deb)
	# dpkg-gencontrol counts Installed-Size from the files, not from the
	# folders' sizes, which differ between file systems; dpkg-deb sorts and
	# sets the owner, but only clamps a later time to SOURCE_DATE_EPOCH, so
	# every file and folder is dated by it here, once all are written,
	# whenever the source was checked out.
	package=debian/keldrim
	chmod -R u=rwX,go=rX "$package"
	mkdir -p "$package/DEBIAN"
	(cd "$package" && find usr -type f | sort | xargs md5sum) > "$package/DEBIAN/md5sums"
	DEB_HOST_ARCH=$2 dpkg-shlibdeps -Tdebian/keldrim.substvars "$package/usr/bin/keldrim"
	DEB_HOST_ARCH=$2 dpkg-gencontrol -pkeldrim -Tdebian/keldrim.substvars -P"$package"
	find "$package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
	dpkg-deb --root-owner-group --build "$package" "$3"
	;;
source)
	stage=$(dirname "$4")/source-stage
	rm -rf "$stage"
	mkdir -p "$stage/$3"
	if [ -e "$2/.git" ] && command -v git > /dev/null; then
		git -C "$2" ls-files -z
	else
		(cd "$2" && find . -path ./build -prune -o -type f -print0)
	fi | (cd "$2" && tar --null -T - -cf -) | tar -xf - -C "$stage/$3"
	tarball "$stage" "$3" "$4"
	rm -rf "$stage"
	;;
*)
	echo "usage: pack.sh tar|zip|deb|source ..." >&2
	exit 2
	;;
esac
