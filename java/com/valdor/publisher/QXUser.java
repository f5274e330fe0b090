// The publisher SDK's user record of a successful login. Immutable; any thread.
package com.valdor.publisher;

public final class QXUser {
    private final String userId, channelUserId, channelId, channelLabel, username, token, productCode;

    public QXUser(String userId, String channelUserId, String channelId, String channelLabel, String username,
                  String token, String productCode) {
        this.userId = userId;
        this.channelUserId = channelUserId;
        this.channelId = channelId;
        this.channelLabel = channelLabel;
        this.username = username;
        this.token = token;
        this.productCode = productCode;
    }

    public String getUserID() { return userId; }
    public String getChannelUserId() { return channelUserId; }
    public String getChannelID() { return channelId; }
    public String getChannelLabel() { return channelLabel; }
    public String getUsername() { return username; }
    public String getToken() { return token; }
    // "Prodcut" is spelled so: the publisher SDK's getter is named so.
    public String getProdcutCode() { return productCode; }
}
